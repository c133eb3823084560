/*
 * Turns a pasted note into a map from student id to status through two dialogs shown one after the
 * other. The first returns the raw text; names are detected in it, candidates are found for each,
 * and both go into one shared record. The list in the second dialog edits that record directly and
 * redraws itself from it after a change, so its widgets hold no state of their own. On acceptance
 * the map is read from the record, not from the dialog. Blank text, a dialog left without a result
 * or a destroyed calling page gives no value.
 */
#include "pages/attendance/attendance_note_review.h"

#include "services/attendance/attendance_note_rules.h"
#include "services/attendance/attendance_records.h"
#include "shell/sefta_modal.h"
#include "style/sefta_attendance_palettes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// The new column comes back through the reference with the heading already in it; what the caller
// adds follows below.
QWidget *dialogBody(const QString &title, QVBoxLayout *&column)
{
    auto *body = new QWidget;
    body->setLayoutDirection(Qt::RightToLeft);
    body->setObjectName(QStringLiteral("noteReviewDialog"));
    // A plain child widget does not paint its palette's window colour unless this is on, so the
    // ground set below would not show.
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(SeftaAttendancePalette::sheetGround));
    body->setPalette(pal);
    column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(10);
    auto *heading = new QLabel(title);
    heading->setFont(SeftaTheme::font(SeftaTextSize::figure, QFont::Bold));
    heading->setWordWrap(true);
    column->addWidget(heading);
    return body;
}

// Appends the row at the end of the column, so call it after the dialog's content is in. Both
// buttons come back unconnected, for the caller to wire to its modal.
QHBoxLayout *buttons(QVBoxLayout *column, QPushButton *&cancel, QPushButton *&confirm, const QString &confirmText)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    cancel = new QPushButton(QStringLiteral("إلغاء"));
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm = new QPushButton(confirmText);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setProperty("seftaVariant", QStringLiteral("filled"));
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addLayout(row);
    return row;
}

// The names, candidates and selection lists are parallel: index i means the same detected name in
// all three, so they must grow together. The two hashes go by id, so a student ticked under two
// names has one status shared by both.
struct Review
{
    QStringList names;
    QList<QList<AttendanceNoteRules::Candidate>> candidates;
    QList<QStringList> selection;           // per name, ticked ids in ticking order
    // Entries outlast unticking, so ticking the student again brings the status back.
    QHash<QString, QString> chosen;         // id -> status
    QHash<QString, QJsonObject> students;   // id -> student
};

QString nameOf(const QJsonObject &s)
{
    return attendanceStudentName(s);
}

class ReviewList : public QWidget
{
public:
    explicit ReviewList(std::shared_ptr<Review> review) : m_review(std::move(review))
    {
        setLayoutDirection(Qt::RightToLeft);
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        rebuild();
    }

    void rebuild()
    {
        // takeAt only detaches the item: its widget is still a child of the list and has to be
        // dropped separately. The closing stretch has no widget.
        while (QLayoutItem *item = m_column->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        Review &r = *m_review;
        for (qsizetype i = 0; i < r.names.size(); ++i) {
            auto *block = new QWidget;
            block->setObjectName(QStringLiteral("nameBlock%1").arg(i));
            auto *col = new QVBoxLayout(block);
            col->setContentsMargins(0, 4, 0, 4);
            auto *title = new QLabel(r.names.at(i));
            title->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
            col->addWidget(title);
            if (r.candidates.at(i).isEmpty())
                col->addWidget(new QLabel(QStringLiteral("لا توجد مطابقة، راجع الاسم يدويًا")));
            for (const AttendanceNoteRules::Candidate &c : r.candidates.at(i)) {
                const QString id = attendanceText(c.student, QStringLiteral("_documentId"));
                // The score is shown as a rounded percentage: 0.876 becomes 88%.
                const QString subtitle = attendanceText(c.student, QStringLiteral("gradeName")) + QStringLiteral(" • ")
                    + attendanceText(c.student, QStringLiteral("sectionName")) + QStringLiteral(" • تشابه ")
                    + QString::number(std::lround(c.score * 100)) + QStringLiteral("%");
                auto *box = new QCheckBox(nameOf(c.student) + QStringLiteral("\n") + subtitle);
                box->setObjectName(QStringLiteral("candidate_%1_%2").arg(i).arg(id));
                // Set before the signal is connected; otherwise a ticked box would emit toggled on
                // each redraw and queue the next one without end.
                box->setChecked(r.selection.at(i).contains(id));
                QObject::connect(box, &QCheckBox::toggled, this, [this, i, id](bool on) {
                    QStringList &sel = m_review->selection[i];
                    // Removing first keeps an id from appearing twice and puts a re-ticked one
                    // last: with A and B ticked, unticking and ticking A gives B, A.
                    sel.removeAll(id);
                    if (on)
                        sel.append(id);
                    // Queued, so that the checkbox finishes its own signal before the redraw
                    // discards it; with the list as context, the call is dropped if the list is
                    // gone.
                    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                });
                col->addWidget(box);
            }
            for (const QString &id : r.selection.at(i)) {
                auto *row = new QHBoxLayout;
                row->addWidget(new QLabel(nameOf(r.students.value(id))), 1);
                auto *status = new QComboBox;
                status->setObjectName(QStringLiteral("status_%1_%2").arg(i).arg(id));
                status->setPlaceholderText(QStringLiteral("حدد حالة الطالب"));
                status->addItems(AttendanceWords::managerChoices);
                // A status not among the choices gives -1, which selects nothing and leaves the
                // placeholder showing. This too must come before the connection.
                status->setCurrentIndex(int(AttendanceWords::managerChoices.indexOf(r.chosen.value(id))));
                QObject::connect(status, &QComboBox::currentTextChanged, this, [this, id](const QString &t) {
                    // Empty text means no current item and must not be stored as a status.
                    if (!t.isEmpty())
                        m_review->chosen.insert(id, t);
                    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                });
                row->addWidget(status);
                auto *remove = new QToolButton;
                remove->setToolTip(QStringLiteral("إلغاء الاقتراح"));
                remove->setIcon(SeftaIcons::icon(SeftaIcon::Close, SeftaTheme::danger()));
                QObject::connect(remove, &QToolButton::clicked, this, [this, i, id] {
                    m_review->selection[i].removeAll(id);
                    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                });
                row->addWidget(remove);
                col->addLayout(row);
            }
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            col->addWidget(divider);
            m_column->addWidget(block);
        }
        m_column->addStretch(1);
    }

private:
    std::shared_ptr<Review> m_review;
    QVBoxLayout *m_column = nullptr;
};

} // namespace

QCoro::Task<std::optional<QHash<QString, QString>>> reviewAttendanceNote(QWidget *context, QList<QJsonObject> students)
{
    QPointer<QWidget> page(context);
    QVBoxLayout *column = nullptr;
    QWidget *body = dialogBody(QStringLiteral("الصق ملاحظة الأسماء"), column);
    auto *field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("field"));
    field->setPlaceholderText(QStringLiteral("يفضل كل اسم بسطر"));
    field->setMinimumHeight(120);
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field] {
        const QString t = field->toPlainText();
        // Setting the text emits textChanged again; that second pass finds the length within the
        // limit and stops.
        if (t.size() > AttendanceNoteRules::maxNoteLength)
            field->setPlainText(t.left(AttendanceNoteRules::maxNoteLength));
    });
    column->addWidget(field);
    QPushButton *cancel = nullptr, *detect = nullptr;
    buttons(column, cancel, detect, QStringLiteral("اكتشاف الأسماء"));
    auto *modal = new SeftaModal(body);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(detect, &QPushButton::clicked, modal, [modal, field] { modal->done(field->toPlainText()); });
    SeftaModal::open(context, modal);
    const QVariant typed = co_await modal->waitForResult();
    if (!typed.isValid() || typed.toString().trimmed().isEmpty() || !page)
        co_return std::nullopt;

    // Shared with the list widget, so the choices can still be read after the second dialog ends,
    // whatever has become of its widgets.
    auto review = std::make_shared<Review>();
    review->names = AttendanceNoteRules::detectNames(typed.toString());
    for (const QJsonObject &s : students)
        review->students.insert(attendanceText(s, QStringLiteral("_documentId")), s);
    for (const QString &name : review->names) {
        review->candidates.append(AttendanceNoteRules::candidates(name, students));
        review->selection.append(QStringList());
    }

    QVBoxLayout *col2 = nullptr;
    QWidget *body2 = dialogBody(QStringLiteral("راجع الأسماء وحدد الحالة"), col2);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(240);
    scroll->setWidget(new ReviewList(review));
    col2->addWidget(scroll, 1);
    QPushButton *cancel2 = nullptr, *accept = nullptr;
    buttons(col2, cancel2, accept, QStringLiteral("اعتماد الحالات المختارة"));
    auto *modal2 = new SeftaModal(body2);
    modal2->setMaximumContentWidth(600);
    QObject::connect(cancel2, &QPushButton::clicked, modal2, [modal2] { modal2->done(); });
    // The value only marks acceptance; the choices are already in the record.
    QObject::connect(accept, &QPushButton::clicked, modal2, [modal2] { modal2->done(true); });
    if (!page)
        co_return std::nullopt;
    SeftaModal::open(page, modal2);
    const QVariant answer = co_await modal2->waitForResult();
    if (!answer.isValid() || !page)
        co_return std::nullopt;
    QHash<QString, QString> out;
    // A ticked student without a status is left out: with A and B ticked and a status for A alone,
    // the map holds just A. If no status was set the map is empty, which differs from the nullopt
    // of a cancelled dialog.
    for (const QStringList &sel : review->selection)
        for (const QString &id : sel)
            if (review->chosen.contains(id))
                out.insert(id, review->chosen.value(id));
    co_return out;
}
