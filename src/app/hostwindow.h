#pragma once

#include "session/chatsession.h"

#include <QWidget>

class DocChat;
class QCloseEvent;
class QResizeEvent;

/*!
    HostWindow is the frame that holds the chat window: titled "Brevlo", it shows the DocChat over the whole of
    it and does nothing else. It opens at the chat window's first size and cannot be made smaller; made larger,
    the chat window grows with it. Closing it ends the session at once and sends nothing.
*/
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(SessionOptions options = {}, QWidget* parent = nullptr);
    ~HostWindow() override;

    DocChat& docChat() const { return *m_docChat; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DocChat* m_docChat = nullptr;
};
