/*
 * Lets the administrator write one message and send it as a push notification to all subscribers.
 * The constructor builds the card with the length-limited field, its counter, the send button and
 * the turning ring. A click runs the coroutine send, which checks the text, asks for confirmation,
 * switches the page to sending, awaits the push service and reports the result. setSending keeps
 * the flag, the button and the ring in step, and it has to be called again after success and
 * failure alike.
 */
#include "pages/admin_accounts/system_broadcast_page.h"

#include "style/sefta_tones.h"

#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/backend/backend_errors.h"
#include "services/push/sefta_push_sender.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/admin/admin_cards.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

// A small turning ring beside the send button while a send runs.
class BusyRing : public QWidget
{
public:
    explicit BusyRing(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sendingRing"));
        setFixedSize(20, 20);
        // One step of 30 degrees every 60 ms makes 12 steps, or about 720 ms, for a full turn.
        m_timer.setInterval(60);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }
    // The timer runs only while the ring is visible, so an idle page isn't repainted.
    void setTurning(bool on)
    {
        setVisible(on);
        if (on)
            m_timer.start();
        else
            m_timer.stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(SeftaTheme::info(), 2.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. The
        // negative start therefore turns the ring clockwise: at m_angle 90 it is -1440, which is
        // six o'clock. The span of 270 degrees leaves a gap that makes the turning visible, and
        // the 3 pixel inset keeps the 2.5 wide pen inside the widget.
        p.drawArc(rect().adjusted(3, 3, -3, -3), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// Wall clock time since the epoch, used by send to give each broadcast its own event id.
qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

SystemBroadcastPage::SystemBroadcastPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SystemBroadcastPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 16, 16, 24);
    row->addStretch(1);
    QWidget *card = AdminCards::whiteCard(this, QStringLiteral("broadcastCard"));
    card->setMaximumWidth(720);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->setSizePolicy(policy);
    // The stretch of 20 against 1 on either side gives the card nearly the whole width of a narrow
    // window. Once it reaches its maximum of 720, the rest goes to the sides and keeps it centred.
    row->addWidget(card, 20);
    row->addStretch(1);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(12);
    auto *heading = AdminCards::text(QStringLiteral("رسالة عامة"), SeftaTextSize::headline, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), card);
    heading->setObjectName(QStringLiteral("heading"));
    column->addWidget(heading);
    column->addWidget(AdminCards::text(QStringLiteral("تصل كإشعار Push إلى المدرسين والطلاب والمدراء والمستثمرين المشتركين بالإشعارات. "
                                                      "الضغط على الإشعار لا يفتح صفحة خاصة."),
                                       SeftaTextSize::text, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate36)), card));
    auto *label = AdminCards::text(QStringLiteral("اكتب الرسالة"), SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card);
    column->addWidget(label);
    m_field = new QPlainTextEdit(card);
    m_field->setObjectName(QStringLiteral("message"));
    m_field->setLayoutDirection(Qt::RightToLeft);
    m_field->setPlaceholderText(QStringLiteral("مثال: يرجى تحديث البرنامج إلى آخر إصدار."));
    m_field->setTabChangesFocus(true);
    StudentPageParts::setMultiLineHeight(m_field, 5);
    // The field may grow to ten lines plus 16 pixels: with a line spacing of 20 that is 216.
    m_field->setMaximumHeight(m_field->fontMetrics().lineSpacing() * 10 + 16);
    column->addWidget(m_field);
    m_counter = AdminCards::text(QString(), SeftaTextSize::small, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::blue48)), card);
    m_counter->setObjectName(QStringLiteral("counter"));
    m_counter->setAlignment(Qt::AlignLeading);
    column->addWidget(m_counter);
    // The size counts UTF-16 units, as the limit does, so an emoji outside the basic plane adds 2.
    const auto count = [this] { m_counter->setText(QString::number(m_field->toPlainText().size()) + QStringLiteral("/") + QString::number(maxLength)); };
    connect(m_field, &QPlainTextEdit::textChanged, this, [this, count] {
        // Typing (or pasting) stops at the limit: what goes beyond it is cut off, the cursor stays at the end.
        const QString t = m_field->toPlainText();
        if (t.size() > maxLength) {
            // setPlainText would emit textChanged again and re-enter this handler. With the
            // signals blocked, the counter is updated by the call after this block. The cut is
            // made at the end of the text, even when the paste went into the middle.
            const QSignalBlocker block(m_field);
            m_field->setPlainText(t.left(maxLength));
            m_field->moveCursor(QTextCursor::End);
        }
        count();
    });
    // Shows the zero count before anything has been typed.
    count();
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_ring = new BusyRing(card);
    m_ring->hide();
    actions->addWidget(m_ring);
    m_send = new QPushButton(sendText, card);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setProperty("seftaVariant", QStringLiteral("filled"));
    m_send->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Send, 18, QColor::fromRgba(SeftaTone::white))));
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    actions->addWidget(m_send);
    column->addLayout(actions);
    frame.column->addLayout(row);
    frame.column->addStretch(1);
}

void SystemBroadcastPage::setSending(bool sending)
{
    m_sending = sending;
    m_send->setEnabled(!sending);
    m_send->setText(sending ? sendingText : sendText);
    // The cast holds because the constructor puts nothing but a BusyRing into m_ring.
    static_cast<BusyRing *>(m_ring)->setTurning(sending);
}

QCoro::Task<> SystemBroadcastPage::send()
{
    // The text is read once, so what the dialog shows is exactly what gets sent, whatever happens
    // to the field meanwhile. Trimming makes a message of blanks count as empty.
    const QString message = m_field->toPlainText().trimmed();
    if (m_sending)
        co_return;
    if (message.isEmpty()) {
        SeftaMessageBar::show(this, emptyRefusal);
        co_return;
    }
    QPointer<SystemBroadcastPage> self(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("إرسال رسالة لجميع المشتركين");
    spec.message = QStringLiteral("سيتم إرسال الرسالة التالية إلى جميع مستخدمي Sefta المشتركين بالإشعارات:\n\n") + message;
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = sendText;
    spec.objectName = QStringLiteral("ConfirmBroadcastDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    // The flag is tested again because it is set only after the confirmation: another send may
    // have started while this dialog was open.
    if (!self || !yes || m_sending)
        co_return;
    setSending(true);
    QString failure;
    try {
        const QJsonObject data{{QStringLiteral("type"), QStringLiteral("systemBroadcast")},
                               {QStringLiteral("eventId"), QStringLiteral("systemBroadcast_") + QString::number(nowMicros())}};
        const FunctionResponse response = co_await SeftaPushSender::broadcast(pushTitle, message, data);
        Q_UNUSED(response);
    } catch (const FunctionError &e) {
        // A network error brings its own message; for other function errors the body of the reply
        // is shown as the reason. This handler has to stand before the general one, which would
        // otherwise take these errors too.
        failure = e.isNetworkError() ? e.message() : QStringLiteral("فشل الإرسال: ") + QString::fromUtf8(e.body());
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // If the page was closed during the wait, there is no widget left to reset or to report on.
    if (!self)
        co_return;
    setSending(false);
    if (failure.isEmpty()) {
        // The field is emptied only after success, which also sets the counter back to zero. After
        // a failure the text stays, ready for another try.
        m_field->clear();
        SeftaMessageBar::show(this, sent);
    } else {
        SeftaMessageBar::show(this, failedPrefix + failure);
    }
}

#include "moc_system_broadcast_page.cpp"
