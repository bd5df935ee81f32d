// The progress of decoding a long reply body, shown in a window's title as "   +x%".
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <cstddef>

#include "concordance/results/records.h"

class QWidget;

namespace zirna {

class TitleProgress final {
 public:
  // Starts on a body of this length; a short body shows nothing. The title comes back when
  // the object goes.
  TitleProgress(QWidget* titled, std::size_t bodyLength);
  ~TitleProgress();
  TitleProgress(const TitleProgress&) = delete;
  TitleProgress& operator=(const TitleProgress&) = delete;

  // The decoding has reached this offset of the body; pending window messages run when the
  // title changes.
  void step(std::size_t position);

 private:
  QPointer<QWidget> m_titled;
  QString m_base;
  char m_separator;
  DecodeProgress m_progress;
  ProgressPacer m_pacer;
  QElapsedTimer m_clock;
};

}  // namespace zirna
