// Passing calls on to the service in force; streams hold on to the service that made them.
#include "server/net/service_switch.h"

namespace zirna::halvik {
namespace {

// A stream that keeps the service it came from alive.
class HeldStream final : public ReplyStream {
 public:
  HeldStream(std::shared_ptr<const Service> service, std::unique_ptr<ReplyStream> stream)
      : m_service(std::move(service)), m_stream(std::move(stream)) {}
  ~HeldStream() override {
    // The stream goes before the service it reads.
    m_stream.reset();
  }
  std::size_t size() const override { return m_stream->size(); }
  void next(std::string& out, std::size_t budget) override { m_stream->next(out, budget); }
  std::size_t heldBytes() const override { return m_stream->heldBytes(); }

 private:
  std::shared_ptr<const Service> m_service;
  std::unique_ptr<ReplyStream> m_stream;
};

}  // namespace

void ServiceSwitch::replace(std::shared_ptr<const Service> next) {
  std::shared_ptr<const Service> previous;
  {
    const std::lock_guard lock(m_mutex);
    previous = std::move(m_current);
    m_current = std::move(next);
  }
  // The previous service, when nothing else holds it, goes here, outside the lock.
}

std::shared_ptr<const Service> ServiceSwitch::current() const {
  const std::lock_guard lock(m_mutex);
  return m_current;
}

std::string ServiceSwitch::welcomeMessage(std::string_view user) const {
  return current()->welcomeMessage(user);
}

bool ServiceSwitch::knows(std::string_view code) const { return current()->knows(code); }

std::string ServiceSwitch::handle(std::string_view code, std::string_view argument) const {
  return current()->handle(code, argument);
}

bool ServiceSwitch::heavy(std::string_view code) const { return current()->heavy(code); }

bool ServiceSwitch::quick(std::string_view code) const { return current()->quick(code); }

ServiceReply ServiceSwitch::reply(std::string_view code, std::string_view argument) const {
  std::shared_ptr<const Service> service = current();
  ServiceReply reply = service->reply(code, argument);
  if (reply.stream)
    reply.stream = std::make_unique<HeldStream>(std::move(service), std::move(reply.stream));
  return reply;
}

}  // namespace zirna::halvik
