#pragma once

#include "session/chatsession.h"

#include <QWidget>

class DocChat;
class QCloseEvent;

/*!
    HostWindow is the frame that holds the chat window: titled "Brevlo", it shows the DocChat at its top-left
    corner and does nothing else. Resizing the frame moves nothing inside it; closing it ends the session at once
    and sends nothing.
*/
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(SessionOptions options = {}, QWidget* parent = nullptr);
    ~HostWindow() override;

    DocChat& docChat() const { return *m_docChat; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    DocChat* m_docChat = nullptr;
};
