// A service that can be replaced while connections are served (a new index taken into service):
// each request is answered wholly by the service in force when it came, and a long reply keeps
// its service, and that service's index, until its last piece.
#pragma once

#include <memory>
#include <mutex>

#include "server/net/service.h"

namespace zirna::halvik {

class ServiceSwitch final : public Service {
 public:
  explicit ServiceSwitch(std::shared_ptr<const Service> first) : m_current(std::move(first)) {}

  // Puts next in force for the requests that come from now on; the one before it goes once
  // the last request it took has been answered.
  void replace(std::shared_ptr<const Service> next);
  std::shared_ptr<const Service> current() const;

  std::string welcomeMessage(std::string_view user) const override;
  bool knows(std::string_view code) const override;
  std::string handle(std::string_view code, std::string_view argument) const override;
  bool heavy(std::string_view code) const override;
  bool quick(std::string_view code) const override;
  ServiceReply reply(std::string_view code, std::string_view argument) const override;

 private:
  mutable std::mutex m_mutex;
  std::shared_ptr<const Service> m_current;
};

}  // namespace zirna::halvik
