// What the network front end asks of the corpus service behind it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zirna::halvik {

// A long reply text made a piece at a time as the connection's output drains, so that what a
// connection holds stays bounded whatever the size of the reply.
class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  // Bytes of the whole reply text, known before the first piece.
  virtual std::size_t size() const = 0;
  // Appends the next piece of the text, of about `budget` bytes (at least one byte while any is
  // left); called until the pieces add up to size(). Not called on two threads at once.
  virtual void next(std::string& out, std::size_t budget) = 0;
  // Memory the stream keeps until its last piece (the lines still to print, say); counted in
  // the server's total of reply bytes while the reply is under way.
  virtual std::size_t heldBytes() const { return 0; }
};

// The reply to one request: its whole text, or a stream of it.
struct ServiceReply {
  std::string text;
  std::unique_ptr<ReplyStream> stream;
};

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
  // Whether answering may take long (sorting, counting, printing), so that the request goes to
  // the worker pool instead of holding a network loop. Cheap; thread-safe.
  virtual bool heavy(std::string_view /*code*/) const { return false; }
  // Whether a heavy request is still short, such as a page of a list: it is answered ahead of
  // long work (printouts, tables, update files) and never waits behind it. Cheap; thread-safe.
  virtual bool quick(std::string_view /*code*/) const { return false; }
  // The reply as handle() gives it, or a stream of it when it is long; thread-safe.
  virtual ServiceReply reply(std::string_view code, std::string_view argument) const {
    return ServiceReply{handle(code, argument), nullptr};
  }
};

}  // namespace zirna::halvik
