#include "app/hostwindow.h"

#include "app/desktopnotifier.h"
#include "document/docchat.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>

#include <utility>

HostWindow::HostWindow(SessionOptions options, QWidget* parent)
    : QWidget(parent)
    , m_docChat(new DocChat(std::move(options), this))
{
    setObjectName(QStringLiteral("hostWindow"));
    setWindowTitle(QStringLiteral("Brevlo"));
    m_docChat->move(0, 0);
    setMinimumSize(m_docChat->minimumSize());
    resize(m_docChat->size());
    connect(m_docChat, &DocChat::attentionWanted, this, [this](const QString& title, const QString& text) {
        QApplication::alert(this);
        if (m_notifier)
            m_notifier->notify(title, text);
    });
}

HostWindow::~HostWindow() = default;

void HostWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_docChat->resize(size());
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    // The chat window goes with its frame: it hears of it now, while a pause of its may still be in progress.
    m_docChat->close();
    QWidget::closeEvent(event);
}
