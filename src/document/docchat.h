#pragma once

#include "document/transcriptview.h"
#include "session/chatsession.h"
#include "session/chatview.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class BrandImage;
class QCloseEvent;
class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QListView;
class QPaintEvent;
class QPushButton;
class QShowEvent;

/*!
    DocChat is the chat window: one fixed page of 640 x 322 pixels with the boxes for name, e-mail address and
    nickname, the server and channel pickers, Connect and Close, the transcript, the member list and the
    outgoing message line.

    It owns the IRC session and hands it what the user did, with what the user gave; the session tells the
    window what to show through the ChatView interface, which DocChat implements, and the member list shows
    the session's model. Every control carries its name as its object name ("txtNick", "cboServers",
    "rtxtInput", ...), so tests may also find them with findChild().
*/
class DocChat : public QWidget, public ChatView {
    Q_OBJECT
public:
    /*! Sees the error box in place of the modal QMessageBox, for tests: it gets the prompt and the title. */
    using MessageBoxHandler = std::function<void(const QString& prompt, const QString& title)>;

    /*! Places are kept in twips, as the page was drawn: 15 twips to a pixel. */
    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kWidthTwips = 9600;
    static constexpr int kHeightTwips = 4830;

    static constexpr int kNickMaxLength = 9;
    static constexpr int kNameMaxLength = 18;
    static constexpr int kLoginMaxLength = 30;
    static constexpr int kOutgoingMaxLength = 400;
    /*! A paste of more lines than this asks before any of them is sent. */
    static constexpr int kLinesSentWithoutAsking = 5;

    explicit DocChat(SessionOptions options = {}, QWidget* parent = nullptr);
    ~DocChat() override;

    ChatSession& session() { return *m_session; }

    /*! The page's background colour, (255, 192, 128). */
    static QColor pageColour();

    /*! A place given in twips, as a rectangle in pixels. */
    static QRect twips(int left, int top, int width, int height);

    void setMessageBoxHandler(MessageBoxHandler handler) { m_messageBoxHandler = std::move(handler); }

    BrandImage* image2() const { return m_image2; }
    TranscriptView* rtxtInput() const { return m_rtxtInput; }
    QListView* lstNames() const { return m_lstNames; }
    QLabel* lbloutgoing() const { return m_lbloutgoing; }
    QLineEdit* txtOutgoing() const { return m_txtOutgoing; }
    QLabel* label3() const { return m_label3; }
    QLineEdit* txtName() const { return m_txtName; }
    QLabel* label2() const { return m_label2; }
    QLineEdit* txtLogin() const { return m_txtLogin; }
    QLabel* lblNick() const { return m_lblNick; }
    QLineEdit* txtNick() const { return m_txtNick; }
    QLabel* lblServer() const { return m_lblServer; }
    QComboBox* cboServers() const { return m_cboServers; }
    QPushButton* cmdConnect() const { return m_cmdConnect; }
    QPushButton* cmdClose() const { return m_cmdClose; }
    QLabel* lblChannels() const { return m_lblChannels; }
    QComboBox* cboChannels() const { return m_cboChannels; }
    QLabel* label1() const { return m_label1; }

    /*! The channel the picker shows. */
    QString channelText() const;
    /*! Adds \a text at the end of the transcript; the focus ends in the outgoing box. */
    void appendTranscript(const QString& text);

    using QWidget::show;
    // ChatView
    void show(const ChatEvent& event) override;
    void clearOutgoing() override;
    void showConnectedState() override;
    void showDisconnectedState() override;
    void showWaitingState() override;
    void showMessageBox(const QString& prompt, const QString& title) override;

protected:
    /*! The window goes (as the frame's closing also tells it): the session ends at once and sends nothing. */
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void chainTabOrder();
    void wireEvents();
    void startDocument();
    void setLayoutState(bool connected);
    /*! Enter in the outgoing box: what it holds goes to the session, after a question for a paste of many lines. */
    void enterPressed();

    BrandImage* m_image2 = nullptr;
    TranscriptView* m_rtxtInput = nullptr;
    QListView* m_lstNames = nullptr;
    QLabel* m_lbloutgoing = nullptr;
    QLineEdit* m_txtOutgoing = nullptr;
    QLabel* m_label3 = nullptr;
    QLineEdit* m_txtName = nullptr;
    QLabel* m_label2 = nullptr;
    QLineEdit* m_txtLogin = nullptr;
    QLabel* m_lblNick = nullptr;
    QLineEdit* m_txtNick = nullptr;
    QLabel* m_lblServer = nullptr;
    QComboBox* m_cboServers = nullptr;
    QPushButton* m_cmdConnect = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QLabel* m_lblChannels = nullptr;
    QComboBox* m_cboChannels = nullptr;
    QLabel* m_label1 = nullptr;

    std::unique_ptr<ChatSession> m_session;
    // A run of quick picks (type-ahead, arrow keys) ends in one move, once the run has settled.
    QTimer m_channelPickSettle;
    MessageBoxHandler m_messageBoxHandler;
    bool m_shown = false;
};
