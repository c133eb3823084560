#pragma once

#include "core/sefta_export.h"
#include "services/timetables/lesson_times.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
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
    // The start and end field of lesson index i (none beyond the count).
    QLineEdit *startField(int index) const { return m_startFields.value(index); }
    QLineEdit *endField(int index) const { return m_endFields.value(index); }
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
    QList<QLineEdit *> m_startFields, m_endFields;
    QVBoxLayout *m_cards = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};
