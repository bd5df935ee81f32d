// The local-mode carrier: the conversation with a server program on this machine over a Unix
// domain socket, started from the client's own directory when nothing answers.
#pragma once

#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "link/local_frames.h"

namespace zirna {

class LocalCarrier final : public QObject {
  Q_OBJECT

 public:
  // How long opening keeps retrying after the server program was started.
  static constexpr int kOpenRetryMs = 10000;
  // How long a poke waits for its answer.
  static constexpr int kPokeAnswerMs = 3000;

  explicit LocalCarrier(QObject* parent = nullptr);
  ~LocalCarrier() override;

  // Service and topic of the conversation; false for an empty service or topic, or names that
  // would leave the socket directory.
  bool setServiceTopic(const std::string& service, std::string_view topic);
  // The server program to start when nothing answers, as configured ("Halvik.exe"); a ".exe"
  // ending is dropped, since programs here carry none.
  void setServiceApplication(const std::string& file);
  // Where the server program is looked for: the client's own directory unless set.
  void setProgramDirectory(const QString& dir) { m_programDir = dir; }
  // The program file that opening would start.
  QString serverProgram() const;

  // Connects; when nothing answers, starts the server program detached and retries until it
  // answers, it has ended, or kOpenRetryMs has passed. Blocks meanwhile. True when open.
  bool open();
  bool isOpen() const;
  // Whether the last open() had to start the server program.
  bool startedServer() const { return m_startedServer; }
  // The process id of the server program the last open() started; 0 when none.
  qint64 serverPid() const { return m_serverPid; }
  // Drops the conversation and every change not yet delivered; no event follows.
  void close();

  // Starts watching an item: its changes come as itemChanged(). False when not open.
  bool watch(std::string_view item);
  // Pokes a text (it ends at its first zero byte) to an item and waits up to kPokeAnswerMs for
  // the answer; true when the server accepted it. Changes that arrive while waiting are kept
  // and delivered, in order, from the event loop after the call.
  bool poke(std::string_view item, std::string_view text);

  // The watched item's current value, as the last delivered change set it.
  const std::string& itemText() const { return m_itemText; }

  // The socket file of the current service and topic.
  const std::string& socketPath() const { return m_path; }

 Q_SIGNALS:
  // The watched item took a new value (itemText()).
  void itemChanged();
  // An open conversation ended without close(): the server program has gone or spoke
  // something that is no frame.
  void ended();

 private:
  bool tryConnect();
  bool startServer(qint64& pid);
  void readFrames();
  void scheduleDelivery();
  void deliver();
  void dropConnection();

  QLocalSocket m_socket;
  LocalFrameReader m_reader;
  std::string m_path;
  std::string m_watched;
  std::string m_itemText;
  QString m_application;
  QString m_programDir;
  std::deque<std::string> m_pending;
  std::uint64_t m_pokesSent = 0;
  std::uint64_t m_answersSeen = 0;
  bool m_lastAnswer = false;
  bool m_startedServer = false;
  qint64 m_serverPid = 0;
  bool m_deliveryScheduled = false;
  bool m_delivering = false;
  // The client itself is dropping the socket; its disconnection is no end of the conversation.
  bool m_closing = false;
  // Counts the conversations opened and closed, so that a late end notice of one is dropped.
  std::uint64_t m_generation = 0;
};

}  // namespace zirna
