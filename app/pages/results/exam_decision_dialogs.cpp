/*
 * Builds three modal dialogs around the grace-point decision and hands their outcome back through
 * coroutines: one edits the two settings, one shows the counts of a planned run, one picks and
 * orders the subjects that draw on a single student's points. Each fills a card, wraps it in a
 * modal, opens it and suspends until a button calls done() with a value or with nothing. Nothing
 * is stored here; the caller acts on what is returned. Granting and parsing are left to
 * ExamDecision, so these functions only collect input and show results.
 */
#include "pages/results/exam_decision_dialogs.h"

#include "style/sefta_look.h"

#include "widgets/exam_schedules/exam_schedule_parts.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using ExamScheduleParts::label;

namespace ExamDecisionDialogs {

namespace {

// The digits-only hint steers on-screen keyboards but does not filter what a hardware keyboard or
// a paste puts in, so the text still has to be parsed after saving. The length limit holds entries
// to four characters, at most 9999, and also cuts a longer starting value.
QLineEdit *numberField(const QString &name, const QString &hint, int value)
{
    auto *e = new QLineEdit(QString::number(value));
    e->setObjectName(name);
    e->setPlaceholderText(hint);
    e->setMaxLength(4);
    e->setInputMethodHints(Qt::ImhDigitsOnly);
    return e;
}

// The caption takes all the spare width through its stretch of 1, which pushes the value to the
// far edge; with wrapping off the value stays on one line.
QWidget *statRow(const QString &labelText, const QString &value)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(label(labelText, SeftaTextSize::text), 1);
    QLabel *v = label(value, SeftaTextSize::text, QFont::Bold);
    v->setWordWrap(false);
    v->setObjectName(QStringLiteral("statValue"));
    h->addWidget(v);
    return row;
}

} // namespace

// Returns the pair read from the two fields, points first and subject limit second, or nullopt
// when the dialog ends without a save. The caller's current values only prefill the fields.
QCoro::Task<std::optional<std::pair<int, int>>> askSettings(QWidget *context, QString academicYear, int points, int maxSubjects)
{
    auto *card = new SeftaDialogCard(QStringLiteral("إعدادات القرار"));
    // U+2066 and U+2069 isolate the year as a left-to-right run, so that a value such as 2024-2025
    // keeps its order inside the right-to-left sentence.
    card->addText(QStringLiteral("السنة الدراسية: ") + QChar(0x2066) + academicYear + QChar(0x2069));
    card->body()->addWidget(label(QStringLiteral("رصيد القرار لكل طالب"), SeftaTextSize::text, QFont::Bold));
    QLineEdit *pointsField = numberField(QStringLiteral("pointsField"), QStringLiteral("مثال: 10"), points);
    card->body()->addWidget(pointsField);
    card->body()->addWidget(label(QStringLiteral("عدد مواد الإكمال المسموح بها"), SeftaTextSize::text, QFont::Bold));
    QLineEdit *maxField = numberField(QStringLiteral("maxSubjectsField"), QStringLiteral("مثال: 2"), maxSubjects);
    card->body()->addWidget(maxField);
    card->addText(QStringLiteral("إذا تجاوز الطالب عدد مواد الإكمال المسموح بها تكون حالته راسب. والقرار لا يرفع أي مادة جزئياً: إما تصل إلى 50 بالكامل أو تبقى درجتها الأصلية."));
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setObjectName(QStringLiteral("decisionSettingsDialog"));
    modal->setMaximumContentWidth(460);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(save, &QPushButton::clicked, modal, [modal, pointsField, maxField] {
        // The texts are copied into the result while the fields still exist, so nothing after the
        // wait has to touch the dialog's widgets. Their order must match the indexes used when the
        // answer is read.
        modal->done(QStringList{pointsField->text(), maxField->text()});
    });
    QPointer<SeftaModal> shown = SeftaModal::open(context, modal);
    pointsField->setFocus();
    const QVariant answer = co_await shown->waitForResult();
    const QStringList texts = answer.toStringList();
    // Cancel calls done() without a value, which converts to an empty list, so the size check
    // tells a dismissal from a save, which carries exactly two texts even if both are blank.
    if (texts.size() != 2)
        co_return std::nullopt;
    co_return ExamDecision::readSettings(texts.at(0), texts.at(1));
}

// Purely informative: the counts arrive already computed and the result of the wait is ignored, so
// closing this dialog applies nothing.
QCoro::Task<> showPreview(QWidget *context, QString academicYear, int points, int maxSubjects, ExamDecision::PreviewCounts counts)
{
    auto *card = new SeftaDialogCard(QStringLiteral("معاينة تطبيق القرار"));
    card->body()->addWidget(statRow(QStringLiteral("السنة الدراسية"), academicYear));
    card->body()->addWidget(statRow(QStringLiteral("رصيد القرار"), QString::number(points) + QStringLiteral(" درجة")));
    card->body()->addWidget(statRow(QStringLiteral("أقصى عدد مواد"), QString::number(maxSubjects) + QStringLiteral(" مادة")));
    card->body()->addWidget(statRow(QStringLiteral("الطلبة المستفيدون"), QString::number(counts.beneficiaries)));
    card->body()->addWidget(statRow(QStringLiteral("يتحولون إلى ناجح"), QString::number(counts.passByDecision)));
    card->body()->addWidget(statRow(QStringLiteral("يبقون مكملين"), QString::number(counts.remainSupplementary)));
    card->body()->addWidget(statRow(QStringLiteral("راسبون لتجاوز عدد المواد"), QString::number(counts.failedBySubjectCount)));
    card->body()->addWidget(statRow(QStringLiteral("المواد التي ترتفع للنجاح"), QString::number(counts.raisedSubjects)));
    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    card->body()->addWidget(rule);
    card->addText(QStringLiteral("القرار يغيّر النتيجة النهائية فقط. الدرجات الأصلية تبقى محفوظة، ولا تتغير درجات الأشهر أو نصف السنة أو الامتحان النهائي."));
    QPushButton *done = card->addButton(QStringLiteral("تم"), QStringLiteral("filled"));
    done->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setObjectName(QStringLiteral("decisionPreviewDialog"));
    modal->setMaximumContentWidth(460);
    QObject::connect(done, &QPushButton::clicked, modal, [modal] { modal->done(true); });
    QPointer<SeftaModal> shown = SeftaModal::open(context, modal);
    co_await shown->waitForResult();
}

// Returns the chosen document ids in priority order. Nullopt means the dialog was dismissed, while
// an empty list is a real answer: save with no subject chosen. Callers must keep the two apart.
QCoro::Task<std::optional<QStringList>> askDistribution(QWidget *context, QString studentName, QList<ExamDecision::Subject> entries,
                                                       int points)
{
    // Shared by the redraw function and the button handlers through a shared_ptr, since the
    // handlers run while the coroutine is suspended. The order of chosen is the order of priority;
    // entries and points stay as they were passed in.
    struct State
    {
        QStringList chosen;
        QList<ExamDecision::Subject> entries;
        int points = 0;
    };
    auto state = std::make_shared<State>();
    state->entries = entries;
    state->points = points;
    // Subjects that already carry the decision start out chosen, numbered in the order of entries.
    for (const ExamDecision::Subject &e : entries)
        if (e.applied)
            state->chosen << e.documentId;

    auto *card = new SeftaDialogCard(QStringLiteral("تعديل قرار ") + studentName);
    QLabel *budget = label(QString(), SeftaTextSize::text, QFont::Bold);
    budget->setObjectName(QStringLiteral("budgetLine"));
    card->body()->addWidget(budget);
    card->addText(QStringLiteral("حدد المواد بالترتيب المطلوب. إذا لم يكفِ الرصيد للوصول بالمادة إلى 50 فلن تحصل على أي درجة وتبقى درجتها الأصلية."));
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    card->body()->addWidget(rows);

    // Redraws the rows and the budget line from the chosen list.
    auto render = std::make_shared<std::function<void()>>();
    *render = [state, rowsLayout, budget, render] {
        ExamScheduleParts::clearLayout(rowsLayout);
        // Recomputed from the whole list on every redraw, because moving or dropping one subject
        // can change what is left for the others.
        const QHash<QString, int> grant = ExamDecision::grants(state->entries, state->chosen, state->points);
        budget->setText(QStringLiteral("الرصيد: ") + QString::number(state->points) + QStringLiteral("   المتبقي: ")
                        + QString::number(ExamDecision::remaining(grant, state->points)));
        for (const ExamDecision::Subject &e : state->entries) {
            // indexOf gives -1 for a subject that is not chosen. A chosen one shows its position
            // counted from one, so index 0 gets badge 1; the rest show a plus sign.
            const int at = int(state->chosen.indexOf(e.documentId));
            const bool chosen = at >= 0;
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("entry_") + e.documentId);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 2, 0, 2);
            QLabel *badge = label(chosen ? QString::number(at + 1) : QStringLiteral("+"), SeftaTextSize::body, QFont::Bold);
            badge->setWordWrap(false);
            badge->setAlignment(Qt::AlignCenter);
            badge->setFixedWidth(28);
            h->addWidget(badge);
            auto *texts = new QVBoxLayout;
            texts->addWidget(label(e.subjectName, SeftaTextSize::text, QFont::Bold));
            const int g = grant.value(e.documentId, 0);
            QLabel *line = nullptr;
            // A subject absent from the grants counts as 0 and falls to the other branch. With a
            // mark of 44 and a grant of 6 the line reads 44 → 50 (+6).
            if (g >= 1) {
                line = label(QStringLiteral("الدرجة ") + QString::number(e.before) + QStringLiteral(" → 50 (+") + QString::number(g)
                                 + QStringLiteral(")"),
                             SeftaTextSize::body);
                SeftaLook::set(line, SeftaBox().ink(SeftaTheme::success()));
            } else {
                line = label(QStringLiteral("الدرجة ") + QString::number(e.before) + QStringLiteral(" • يحتاج ") + QString::number(e.need), SeftaTextSize::body);
                // The danger colour marks a subject that was chosen but got no points; one that
                // was not chosen stays muted.
                SeftaLook::set(line, SeftaBox()
                        .ink(chosen ? SeftaTheme::danger() : SeftaTheme::colorScheme().onSurfaceVariant));
            }
            line->setObjectName(QStringLiteral("grantLine"));
            texts->addWidget(line);
            h->addLayout(texts, 1);
            // Copied so that the click handler owns its id instead of referring to the loop's
            // entry.
            const QString id = e.documentId;
            if (chosen) {
                auto *up = new QToolButton;
                up->setObjectName(QStringLiteral("up"));
                up->setText(QStringLiteral("▲"));
                up->setToolTip(QStringLiteral("للأعلى"));
                // Disabled on the first position, which keeps at - 1 from going below zero in the
                // swap.
                up->setEnabled(at > 0);
                QObject::connect(up, &QToolButton::clicked, row, [state, render, at] {
                    // With A, B, C chosen, pressing up on B (at = 1) swaps indexes 1 and 0 and
                    // gives B, A, C. The captured index belongs to this drawing of the rows, so
                    // every change to the list must be followed by a redraw.
                    state->chosen.swapItemsAt(at, at - 1);
                    // The redraw clears the rows, including the button whose click is being
                    // handled, so it is queued to run after the handler returns. The application
                    // object is the context because it outlives the row.
                    QMetaObject::invokeMethod(qApp, [render] { (*render)(); }, Qt::QueuedConnection);
                });
                h->addWidget(up);
                auto *down = new QToolButton;
                down->setObjectName(QStringLiteral("down"));
                down->setText(QStringLiteral("▼"));
                down->setToolTip(QStringLiteral("للأسفل"));
                // Disabled on the last position, so at + 1 stays inside the list.
                down->setEnabled(at < state->chosen.size() - 1);
                QObject::connect(down, &QToolButton::clicked, row, [state, render, at] {
                    state->chosen.swapItemsAt(at, at + 1);
                    QMetaObject::invokeMethod(qApp, [render] { (*render)(); }, Qt::QueuedConnection);
                });
                h->addWidget(down);
            }
            auto *check = new QCheckBox;
            check->setObjectName(QStringLiteral("choose"));
            check->setAccessibleName(e.subjectName);
            check->setChecked(chosen);
            // clicked fires on user action and not on setChecked, so drawing the rows cannot alter
            // the list.
            QObject::connect(check, &QCheckBox::clicked, row, [state, render, id] {
                // The list decides the direction of the toggle, not the box. A newly ticked
                // subject joins at the end, with the lowest priority; unticking one moves those
                // after it up a place.
                if (state->chosen.contains(id))
                    state->chosen.removeAll(id);
                else
                    state->chosen << id;
                QMetaObject::invokeMethod(qApp, [render] { (*render)(); }, Qt::QueuedConnection);
            });
            h->addWidget(check);
            rowsLayout->addWidget(row);
        }
    };
    (*render)();

    QPushButton *clear = card->addButton(QStringLiteral("مسح التوزيع"), QStringLiteral("text"));
    clear->setObjectName(QStringLiteral("clearDistribution"));
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ القرار"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setObjectName(QStringLiteral("studentDecisionDialog"));
    modal->setMaximumContentWidth(520);
    QObject::connect(clear, &QPushButton::clicked, modal, [state, render] {
        // This button sits outside the rows, so it can redraw at once without clearing itself.
        // Emptying the list does not close the dialog; the change counts only after save.
        state->chosen.clear();
        (*render)();
    });
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(save, &QPushButton::clicked, modal, [modal, state] { modal->done(QVariant(state->chosen)); });
    QPointer<SeftaModal> shown = SeftaModal::open(context, modal);
    const QVariant answer = co_await shown->waitForResult();
    // The render function holds itself through its capture; drop that cycle now the dialog is gone.
    *render = nullptr;
    // Tests validity rather than emptiness: a saved empty list is still a valid QVariant, whereas
    // cancel delivers an invalid one.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toStringList();
}

} // namespace ExamDecisionDialogs
