// The client as the link tests see it: the real windows, a Cnfg.ini in a temporary folder
// pointing at a scripted peer, manual timers, and an answerer that records message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "platform/MessageBox.h"
#include "shell/Windows.h"
#include "tests/link/peer_qhelper.h"

namespace zirna {
class TForm1;
}

namespace zirna::test {

// Records every box and answers Ok (Yes for yes/no questions).
class RecordingAnswerer final : public MessageAnswerer {
 public:
  Answer answer(const QString& title, const QString& text, MessageIcon icon, bool isQuestion,
                Question kind) override;
  QStringList texts;
  QStringList titles;
  QList<MessageIcon> icons;
};

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes Cnfg.ini with these lines under section "1".
  void writeConfig(const std::string& lines);
  // Creates and shows the windows; remote mode towards the peer unless the file says otherwise.
  void start();

  TForm1& form() { return *m_windows->form1; }
  // A control of the main window by its name.
  template <class T>
  T* control(const char* name);

  // Clicks the connect button and waits for the connection to stand.
  void connectToPeer();
  // Connects with a peer that asks for registration and grants the rights.
  void connectAndRegister(const std::string& rights);

  QString configPath() const;

  QTemporaryDir m_dir;
  ScriptedPeer m_peer;
  RecordingAnswerer m_answers;
  MessageAnswerer* m_previousAnswerer = nullptr;
  std::unique_ptr<VelmorWindows> m_windows;
};

}  // namespace zirna::test

#include "shell/VelmorU.h"

namespace zirna::test {

template <class T>
T* ClientFixture::control(const char* name) {
  T* found = form().findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << "no control " << name;
  return found;
}

}  // namespace zirna::test
