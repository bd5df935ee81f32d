// Replacing the service while it serves: new requests go to the new one, a long reply under way
// finishes from the old one, which lives until then.
#include "server/net/service_switch.h"

#include <gtest/gtest.h>

namespace zirna::halvik {
namespace {

// Answers with its own name; "LONG" is a stream of that name's letters; it notes its own end.
class NamedService final : public Service {
 public:
  // The flag is held by reference and set by the destructor, so the test's bool has to outlive the
  // service.
  NamedService(std::string name, bool& gone) : m_name(std::move(name)), m_gone(gone) {}
  ~NamedService() override { m_gone = true; }
  std::string welcomeMessage(std::string_view user) const override {
    return m_name + " greets " + std::string(user);
  }
  bool knows(std::string_view code) const override { return code == m_name || code == "LONG"; }
  std::string handle(std::string_view, std::string_view) const override { return m_name; }
  bool heavy(std::string_view code) const override { return code == "LONG"; }
  // Codes other than "LONG" go through handle and carry no stream. For "LONG" the text is empty
  // and the whole answer comes from the stream, one letter per call, whatever the budget.
  ServiceReply reply(std::string_view code, std::string_view argument) const override {
    if (code != "LONG") return ServiceReply{handle(code, argument), nullptr};
    class Letters final : public ReplyStream {
     public:
      explicit Letters(const std::string& name) : m_name(name) {}
      std::size_t size() const override { return m_name.size(); }
      void next(std::string& out, std::size_t) override { out += m_name[m_at++]; }
      std::size_t heldBytes() const override { return m_name.size() - m_at; }

     private:
      // A reference into the service, not a copy: the stream can be read only while its service
      // lives, which is what the switch has to ensure.
      const std::string& m_name;
      std::size_t m_at = 0;
    };
    return ServiceReply{{}, std::make_unique<Letters>(m_name)};
  }

 private:
  std::string m_name;
  bool& m_gone;
};

TEST(ServiceSwitch, NewRequestsGoToTheNewServiceAndAReplyUnderWayKeepsTheOld) {
  bool oldGone = false;
  bool newGone = false;
  // The shared pointer is passed as a temporary, so the test keeps no hold of its own. With one,
  // oldGone would stay false at the end.
  ServiceSwitch service(std::make_shared<NamedService>("old", oldGone));
  EXPECT_EQ(service.welcomeMessage("Ann"), "old greets Ann");
  ServiceReply underWay = service.reply("LONG", "");
  ASSERT_NE(underWay.stream, nullptr);
  std::string text;
  underWay.stream->next(text, 1);
  // "old" has three letters and one has been taken, so two are left.
  EXPECT_EQ(underWay.stream->heldBytes(), 2u) << "what the stream keeps is told through";

  service.replace(std::make_shared<NamedService>("new", newGone));
  EXPECT_FALSE(oldGone) << "the reply under way still reads it";
  EXPECT_EQ(service.handle("x", ""), "new");
  EXPECT_TRUE(service.knows("new"));
  EXPECT_FALSE(service.knows("old"));
  EXPECT_TRUE(service.heavy("LONG"));
  EXPECT_EQ(service.welcomeMessage("Ann"), "new greets Ann");

  while (text.size() < underWay.stream->size()) underWay.stream->next(text, 1);
  EXPECT_EQ(text, "old");
  // Dropping the stream gives up the last hold on the old service, so its destructor has run by
  // the next line.
  underWay.stream.reset();
  EXPECT_TRUE(oldGone) << "the old service goes with its last reply";
  EXPECT_FALSE(newGone);
}

}  // namespace
}  // namespace zirna::halvik
