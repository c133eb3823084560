#pragma once

#include "core/sefta_export.h"

#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QSpinBox;
class SeftaModal;

// A clock-time picker in 12-hour form, whatever the system's setting: the hour (1–12), the minute and "ص" or "م".
// It opens as a modal with "إلغاء" and "تم" and closes with the picked time as minutes after midnight (0–1439), or
// with nothing when cancelled or dismissed.
class SEFTA_APP_EXPORT SeftaTimePicker : public QWidget
{
    Q_OBJECT
public:
    explicit SeftaTimePicker(int minutesOfDay, QWidget *parent = nullptr);

    int minutesOfDay() const;
    void setMinutesOfDay(int minutes);
    QSpinBox *hourField() const { return m_hour; }
    QSpinBox *minuteField() const { return m_minute; }
    QPushButton *morningButton() const { return m_morning; }
    QPushButton *eveningButton() const { return m_evening; }

    static SeftaModal *open(QWidget *context, int minutesOfDay, const QString &title, SeftaTimePicker **picker = nullptr);
    static std::optional<int> minutesOf(const QVariant &result);

private:
    void setEvening(bool evening);

    QSpinBox *m_hour = nullptr;
    QSpinBox *m_minute = nullptr;
    QPushButton *m_morning = nullptr;
    QPushButton *m_evening = nullptr;
    bool m_isEvening = false;
};
