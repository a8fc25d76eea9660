#pragma once

#include "session/chatsession.h"

#include <QWidget>

class DocChat;

/*!
    HostWindow is the frame that holds the chat window: titled "Brevlo", it shows the DocChat at its top-left
    corner and does nothing else. Resizing the frame moves nothing inside it; closing it sends nothing.
*/
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(SessionOptions options = {}, QWidget* parent = nullptr);
    ~HostWindow() override;

    DocChat& docChat() const { return *m_docChat; }

private:
    DocChat* m_docChat = nullptr;
};
