#pragma once

#include "core/sefta_export.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

// One student's payments as a row of chips ("الدفعة الأولى", "الدفعة الثانية", …), from the school's shared counts;
// rebuilt whenever the school's counts are invalidated. A failed load offers a reload button.
class SEFTA_APP_EXPORT PaidInstallmentBadges : public QWidget
{
    Q_OBJECT
public:
    static inline const QString loadingText = QStringLiteral("جارٍ تحميل حالة الدفعات…");
    static inline const QString noneText = QStringLiteral("لا توجد دفعات مسجلة");
    static inline const QString reloadText = QStringLiteral("إعادة تحميل حالة الدفعات");

    PaidInstallmentBadges(const QString &schoolId, const QString &studentId, QWidget *parent = nullptr);

    // The chip text of the n-th payment (1-based): the ordinal word for the first four, then the number.
    static QString chipText(int n);
    // What the badges show now: the chips' texts, or the one loading, empty or reload text.
    QStringList shown() const { return m_shown; }

private:
    void rebuild();
    QCoro::Task<> loadCounts(int generation);
    void clear();
    void showText(const QString &text, bool grey);

    QString m_schoolId;
    QString m_studentId;
    QStringList m_shown;
    int m_generation = 0;
};
