// Decoding progress in a window's title.
#include "concordance/results/TitleProgress.h"

#include <QApplication>
#include <QLocale>
#include <QWidget>

namespace zirna {
namespace {

// Between whole percents the title changes at most this often.
constexpr std::int64_t kProgressEveryMs = 50;

}  // namespace

// Keeps the title as it is now, since each caption is built from this base and not from the
// previous caption. A null window is allowed and simply shows nothing.
TitleProgress::TitleProgress(QWidget* titled, std::size_t bodyLength)
    : m_titled(titled)
    , m_base(titled != nullptr ? titled->windowTitle() : QString())
    , m_separator(QLocale().decimalPoint().at(0).toLatin1())
    , m_pacer(kProgressEveryMs) {
  m_progress.start(bodyLength);
  m_clock.start();
}

TitleProgress::~TitleProgress() {
  // The guarded pointer turns null if the window was destroyed meanwhile.
  if (m_progress.active() && m_titled) m_titled->setWindowTitle(m_base);
}

void TitleProgress::step(std::size_t position) {
  if (!m_progress.active()) return;
  const auto shown = m_pacer.step(m_progress, position, m_clock.elapsed());
  if (!shown) return;
  if (m_titled)
    m_titled->setWindowTitle(
        QString::fromStdString(progressCaption(m_base.toStdString(), *shown, m_separator)));
  // Lets the new title be painted during the decoding; event handlers may therefore run inside
  // this call.
  QApplication::processEvents();
}

}  // namespace zirna
