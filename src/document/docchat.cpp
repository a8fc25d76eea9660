#include "document/docchat.h"

#include "document/brandimage.h"
#include "document/channellist.h"
#include "document/findbar.h"
#include "document/outgoingkeys.h"
#include "document/transcriptview.h"
#include "irc/typedline.h"
#include "transcript/attention.h"
#include "transcript/shownlines.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace {

const QColor kPageColour(255, 192, 128);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kOrange(255, 128, 0);

const QString kSansSerif = QStringLiteral("MS Sans Serif");
const QString kSerif = QStringLiteral("MS Serif");

// The page was drawn with the classic Windows fonts. Where they are missing, these families have close metrics,
// so the captions still fit their boxes; after them comes the platform's own choice by style hint.
void addFontSubstitutes()
{
    static const bool added = [] {
        QFont::insertSubstitutions(kSansSerif,
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"), QStringLiteral("Arial"),
                                    QStringLiteral("Helvetica")});
        QFont::insertSubstitutions(kSerif, {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
                                            QStringLiteral("Nimbus Roman"), QStringLiteral("Times New Roman"),
                                            QStringLiteral("Times")});
        return true;
    }();
    Q_UNUSED(added);
}

QFont pageFont(const QString& family, qreal points, bool bold)
{
    QFont font(family);
    font.setStyleHint(family == kSerif ? QFont::Serif : QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QFont sansBold975()
{
    return pageFont(kSansSerif, 9.75, true);
}
QFont sansBold825()
{
    return pageFont(kSansSerif, 8.25, true);
}
QFont sansRegular825()
{
    return pageFont(kSansSerif, 8.25, false);
}

template <typename W> W* place(W* widget, const char* name, const QRect& box, const QFont& font)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(box);
    widget->setFont(font);
    return widget;
}

QLabel* caption(QWidget* parent, const char* name, const QString& text, const QRect& box, const QFont& font,
                const QColor& colour)
{
    auto* label = place(new QLabel(parent), name, box, font);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLineEdit* textBox(QWidget* parent, const char* name, const QRect& box, const QFont& font, int maxLength)
{
    auto* edit = place(new QLineEdit(parent), name, box, font);
    edit->setMaxLength(maxLength);
    return edit;
}

QComboBox* picker(QWidget* parent, const char* name, const QRect& box)
{
    auto* combo = place(new QComboBox(parent), name, box, sansRegular825());
    combo->setEditable(false);
    combo->setInsertPolicy(QComboBox::InsertAtBottom);
    return combo;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QRect& box)
{
    auto* push = place(new QPushButton(text, parent), name, box, sansBold825());
    push->setAutoDefault(false);
    push->setDefault(false);
    return push;
}

} // namespace

DocChat::DocChat(SessionOptions options, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("docChat"));
    buildControls();
    chainTabOrder();
    // Over the transcript's bottom while it is open, so the controls keep their places.
    m_findBar = new FindBar(m_rtxtInput);
    m_findBar->setFont(sansRegular825());
    m_session = std::make_unique<ChatSession>(*this, std::move(options));
    m_lstNames->setModel(&m_session->members());
    m_outgoingKeys = new OutgoingKeys(*m_txtOutgoing, *m_session, this);
    wireEvents();
    startDocument();
}

DocChat::~DocChat() = default;

QRect DocChat::twips(int left, int top, int width, int height)
{
    return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel};
}

void DocChat::buildControls()
{
    addFontSubstitutes();
    // The first size is the smallest: the window grows from there.
    setMinimumSize(firstSize());
    resize(firstSize());
    // The page's colour is painted, not set in the palette: the boxes, pickers and buttons keep the platform's
    // colours, and the transparent captions show the page through.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // The controls, with their places in twips: left, top, width, height.
    m_image2 = new BrandImage(this);
    m_image2->setGeometry(twips(0, 360, 585, 3825));

    m_rtxtInput = place(new TranscriptView(this), "rtxtInput", twips(600, 240, 5415, 3570), sansBold825());

    m_lstNames = place(new QListView(this), "lstNames", twips(6000, 240, 1365, 3570), sansRegular825());
    m_lstNames->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstNames->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every entry is one line of the same font: the list need not measure each of a large channel's names.
    m_lstNames->setUniformItemSizes(true);
    // The transcript's right edge lies over the member list's left edge.
    m_rtxtInput->raise();

    m_lbloutgoing = caption(this, "lbloutgoing", QStringLiteral("Outgoing Messeges :"), twips(600, 3840, 1095, 495),
                            sansBold825(), kGreen);
    // Made after its caption, so the box covers the caption's right end.
    m_txtOutgoing = textBox(this, "txtOutgoing", twips(1560, 3960, 5805, 315), sansRegular825(), kOutgoingMaxLength);

    m_label3 = caption(this, "Label3", QStringLiteral("Name:"), twips(7440, 240, 855, 255), sansBold975(), kBlue);
    m_txtName = textBox(this, "txtName", twips(8160, 240, 1335, 315), sansRegular825(), kNameMaxLength);
    m_label2 = caption(this, "Label2", QStringLiteral("Email :"), twips(7440, 720, 735, 255), sansBold975(), kBlue);
    m_txtLogin = textBox(this, "txtLogin", twips(8160, 720, 1335, 315), sansRegular825(), kLoginMaxLength);
    m_lblNick = caption(this, "lblNick", QStringLiteral("Nick :"), twips(7440, 1200, 615, 255), sansBold975(), kBlue);
    m_txtNick = textBox(this, "txtNick", twips(8160, 1200, 1335, 315), sansBold975(), kNickMaxLength);
    m_lblServer =
        caption(this, "lblServer", QStringLiteral("Server :"), twips(7440, 1680, 855, 255), sansBold975(), kBlue);
    m_cboServers = picker(this, "cboServers", twips(7440, 2040, 2055, 315));
    m_cmdConnect = button(this, "cmdConnect", QStringLiteral("Connect"), twips(7440, 2520, 975, 375));
    m_cmdClose = button(this, "cmdClose", QStringLiteral("Close"), twips(8520, 2520, 975, 375));
    m_lblChannels =
        caption(this, "lblChannels", QStringLiteral("Channel :"), twips(7440, 3000, 975, 255), sansBold975(), kGreen);
    m_cboChannels = picker(this, "cboChannels", twips(7440, 3240, 1935, 315));
    m_label1 = caption(this, "Label1", tr("Please be polite and friendly in the chat rooms."),
                       twips(7560, 3720, 1935, 975), pageFont(kSerif, 9.75, true), kOrange);

    // How each control follows a larger window; the picture stays at the left edge.
    follow(m_rtxtInput, PageGrowth::grows());
    follow(m_lstNames, PageGrowth::rightEdgeTaller());
    follow(m_lbloutgoing, PageGrowth::bottom());
    follow(m_txtOutgoing, PageGrowth::bottomWider());
    for (QWidget* right : std::initializer_list<QWidget*>{m_label3, m_txtName, m_label2, m_txtLogin, m_lblNick,
                                                          m_txtNick, m_lblServer, m_cboServers, m_cmdConnect,
                                                          m_cmdClose, m_lblChannels, m_cboChannels, m_label1})
        follow(right, PageGrowth::rightEdge());
}

void DocChat::follow(QWidget* control, PageGrowth growth)
{
    m_followers.append({control, control->geometry(), growth});
}

void DocChat::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize extra = size() - firstSize();
    for (const Follower& follower : std::as_const(m_followers))
        follower.control->setGeometry(follower.growth.place(follower.first, extra));
}

void DocChat::chainTabOrder()
{
    // Tab passes over the captions, the picture and disabled controls.
    QWidget* const order[] = {m_txtNick,  m_cmdConnect, m_cboServers,  m_lstNames, m_txtOutgoing,
                              m_cmdClose, m_rtxtInput,  m_cboChannels, m_txtLogin, m_txtName};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void DocChat::wireEvents()
{
    connect(m_cmdConnect, &QPushButton::clicked, this, [this] {
        m_session->connectClicked(
            {m_txtNick->text(), m_txtName->text(), m_txtLogin->text(), m_cboServers->currentText()});
    });
    connect(m_cmdClose, &QPushButton::clicked, this, [this] { m_session->closeClicked(); });
    // activated comes only for the user's picks, by mouse or keyboard, once the new pick can be read. Each
    // move parts one channel and joins another, so a run of them (letters typed to find a channel, an arrow
    // key held) waits until it has settled and makes one move, to where it ended. The run is over when
    // type-ahead would start a new search.
    m_channelPickSettle.setSingleShot(true);
    m_channelPickSettle.setInterval(QApplication::keyboardInputInterval());
    connect(m_cboChannels, &QComboBox::activated, &m_channelPickSettle, qOverload<>(&QTimer::start));
    connect(&m_channelPickSettle, &QTimer::timeout, this, [this] { m_session->channelPicked(); });
    // Typed lines go to the channel the picker shows, picked or not yet.
    connect(m_cboChannels, &QComboBox::currentTextChanged, m_session.get(), &ChatSession::setPickedChannel);
    m_txtOutgoing->installEventFilter(this);
    m_cboChannels->installEventFilter(this);
}

void DocChat::startDocument()
{
    // Picks made here are no user's picks: they raise no activated signal, so nothing is sent or joined.
    m_cboServers->addItems(m_session->servers().labels());
    m_cboServers->setCurrentIndex(0);
    m_cboChannels->addItems(channelList());
    m_cboChannels->setCurrentIndex(m_cboChannels->findText(defaultChannel()));
    m_session->setPickedChannel(m_cboChannels->currentText());
    showDisconnectedState();
}

void DocChat::closeEvent(QCloseEvent* event)
{
    m_session->windowClosing();
    QWidget::closeEvent(event);
}

bool DocChat::eventFilter(QObject* watched, QEvent* event)
{
    // Enter (Return or the keypad's Enter, with or without Shift, Ctrl or Alt) in the outgoing box hands the
    // session what the box holds; the key then reaches the box.
    if (watched == m_txtOutgoing && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            enterPressed();
    }
    // The wheel over the closed picker would pick channel after channel as the pointer passes; picks come
    // from the open list or the keyboard. (The open list scrolls in a widget of its own.)
    if (watched == m_cboChannels && event->type() == QEvent::Wheel)
        return true;
    return QWidget::eventFilter(watched, event);
}

void DocChat::enterPressed()
{
    // The box keeps the line breaks of a paste (it shows them as blanks), and each line goes as a line of its own.
    const QString typed = m_txtOutgoing->text();
    const qsizetype lines = irc::typedLines(typed).size();
    if (lines <= kLinesSentWithoutAsking || !m_session->isConnected()) {
        m_session->enterPressed(typed);
        return;
    }
    // Asked without a loop of its own: the answer comes as a signal, and the session goes on meanwhile.
    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Paste"),
                                     QStringLiteral("Send these %1 lines, each as a line of its own?").arg(lines),
                                     QMessageBox::Yes | QMessageBox::No, this);
    question->setObjectName(QStringLiteral("pasteQuestion"));
    question->setTextFormat(Qt::PlainText);
    question->setDefaultButton(QMessageBox::No);
    question->setWindowModality(Qt::WindowModal);
    question->setAttribute(Qt::WA_DeleteOnClose);
    connect(question, &QMessageBox::finished, this, [this, question, typed] {
        // On No the text stays in the box.
        if (question->clickedButton() == question->button(QMessageBox::Yes))
            m_session->enterPressed(typed);
    });
    question->open();
}

void DocChat::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(event->rect(), pageColour());
}

QColor DocChat::pageColour()
{
    return kPageColour;
}

void DocChat::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        m_txtNick->setFocus();
    }
}

QString DocChat::channelText() const
{
    return m_cboChannels->currentText();
}

void DocChat::show(const ChatEvent& event)
{
    const transcript::Attention attention = transcript::attentionOf(
        event, m_session->nickInUse(), m_session->caseMapping(), QStringLiteral("#") + m_session->channel());
    appendTranscript(transcript::shownLine(event), attention.mention);
    if (attention.wanted && !window()->isActiveWindow())
        emit attentionWanted(attention.title, attention.text);
}

void DocChat::clearOutgoing()
{
    m_outgoingKeys->entered(m_txtOutgoing->text());
    m_txtOutgoing->clear();
}

void DocChat::showNickInUse(const QString& nick)
{
    // A server may take longer nicks than the box lets the user type: the box still shows this one whole.
    m_txtNick->setMaxLength(std::max(kNickMaxLength, int(nick.size())));
    m_txtNick->setText(nick);
}

void DocChat::showChannelPick(const QString& channel)
{
    // A pick of the user's that has not settled yet is overtaken by the command.
    m_channelPickSettle.stop();
    int entry = m_cboChannels->findText(channel, Qt::MatchFixedString);
    if (entry < 0) {
        m_cboChannels->addItem(channel); // for this run only
        entry = m_cboChannels->count() - 1;
    }
    m_cboChannels->setCurrentIndex(entry);
}

void DocChat::appendTranscript(const QString& text)
{
    appendTranscript(text, false);
}

void DocChat::appendTranscript(const QString& text, bool marked)
{
    // The focus passes through the transcript and ends in the outgoing box. Where it stands there already, the
    // round trip would only cost time and cut a selection that the user is making in the box, so it is left out.
    // The find bar keeps the focus while the user types in it.
    const bool bounceFocus =
        window()->focusWidget() != m_txtOutgoing && !m_findBar->isAncestorOf(window()->focusWidget());
    if (bounceFocus)
        m_rtxtInput->setFocus();
    // The text goes at the end; the user's caret and selection stay where they are, and the view follows the
    // end only while it stands at the end.
    if (marked)
        m_rtxtInput->appendMarkedText(text);
    else
        m_rtxtInput->appendText(text);
    if (bounceFocus)
        m_txtOutgoing->setFocus();
}

void DocChat::showConnectedState()
{
    setLayoutState(true);
}

void DocChat::showDisconnectedState()
{
    setLayoutState(false);
}

void DocChat::showWaitingState()
{
    setLayoutState(true);
    m_cmdConnect->setEnabled(true); // a try at once
}

void DocChat::setLayoutState(bool connected)
{
    if (!connected)
        m_channelPickSettle.stop(); // a pick that had not settled waits for the next registration's join
    // In this order; the focus moves on by itself when the control that has it is disabled.
    m_cboServers->setEnabled(!connected);
    m_cmdConnect->setEnabled(!connected);
    m_txtLogin->setEnabled(!connected);
    m_txtName->setEnabled(!connected);
    m_txtNick->setEnabled(!connected);
    m_cboChannels->setEnabled(connected);
    m_cmdClose->setEnabled(connected);
}

void DocChat::showMessageBox(const QString& prompt, const QString& title)
{
    if (m_messageBoxHandler) {
        m_messageBoxHandler(prompt, title);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, prompt, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
