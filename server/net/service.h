// What the network front end asks of the corpus service behind it.
#pragma once

#include <string>
#include <string_view>

namespace zirna::halvik {

// The answering side of the server. One instance serves every connection at once.
class Service {
 public:
  virtual ~Service() = default;
  // Text shown to the user after registration, after "MES=" (Windows-1251).
  virtual std::string welcomeMessage(std::string_view user) const = 0;
  // Whether the code is a request the service answers.
  virtual bool knows(std::string_view code) const = 0;
  // The reply text, without frame, for one request of a registered session that has the right;
  // thread-safe.
  virtual std::string handle(std::string_view code, std::string_view argument) const = 0;
};

}  // namespace zirna::halvik
