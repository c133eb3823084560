#pragma once

#include "core/sefta_export.h"
#include "services/timetables/lesson_times.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include <QCoro/QCoroTask>

class QPushButton;
class QToolButton;
class QVBoxLayout;
class SeftaModal;

// The organizer of the school day ("تنظيم اليوم الدراسي"): how many lessons a day has (1–6) and the start and end
// of each, as clock texts ("08:00 ص" or "13:05"). It closes with the chosen count and texts (a QVariantMap) on
// "حفظ التنظيم", with nothing on "إلغاء"; the caller checks and writes them.
class SEFTA_APP_EXPORT LessonOrganizerDialog : public QWidget
{
    Q_OBJECT
public:
    explicit LessonOrganizerDialog(const LessonTimeSet &times, QWidget *parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    const QStringList &startTexts() const { return m_starts; }
    const QStringList &endTexts() const { return m_ends; }
    QString startText(int index) const { return m_starts.value(index); }
    QString endText(int index) const { return m_ends.value(index); }
    // The start and end button of lesson index i (none beyond the count): each shows its clock text, or "وقت البداية"
    // / "وقت النهاية" while it has none, and opens the time picker.
    QPushButton *startField(int index) const { return m_startFields.value(index); }
    QPushButton *endField(int index) const { return m_endFields.value(index); }
    // Sets a lesson's start or end text as a picked time does (and as a stored text that is not a clock may be).
    void setStartText(int index, const QString &text);
    void setEndText(int index, const QString &text);
    // Opens the picker for lesson index i's start (or end) at its time, else at 08:00 (09:00 for an end); a picked
    // time replaces the text with its clock label, a dismissed picker changes nothing.
    QCoro::Task<> pickTime(int index, bool start);
    QPushButton *countButton(int count) const { return m_countButtons.value(count - 1); }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Opens the organizer as a modal; completes with {count, starts, ends} when saved, none when cancelled.
    struct Choice
    {
        int count = 1;
        QStringList starts, ends;
    };
    static SeftaModal *open(QWidget *context, const LessonTimeSet &times, LessonOrganizerDialog **dialog = nullptr);
    static std::optional<Choice> choiceOf(const QVariant &result);

private:
    void rebuild();

    int m_count = 1;
    QStringList m_starts, m_ends;
    QList<QPushButton *> m_countButtons;
    void showTexts(int index);
    void followReadingOrder();

    QList<QPushButton *> m_startFields, m_endFields;
    QList<QToolButton *> m_clearButtons;
    QVBoxLayout *m_cards = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};
