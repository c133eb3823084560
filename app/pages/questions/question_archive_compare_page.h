#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QGridLayout;
class QScrollArea;
class SeftaModal;

// Several archived exams side by side, for example the same exam of several years: a panel per exam, each paging
// through that exam's images on its own.
class SEFTA_APP_EXPORT QuestionArchiveComparePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("المقارنة بين الأسئلة");

    explicit QuestionArchiveComparePage(QList<QJsonObject> periods, QWidget *parent = nullptr);

    // The width of one panel for the width the page has: 420 from 900 on, else 88 % of it within 300..420.
    static int panelWidth(int available);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    QList<QWidget *> m_panels;
    QGridLayout *m_grid = nullptr;
    QScrollArea *m_scroll = nullptr;
    int m_columns = 0;
};

// The sheet that chooses the exams to compare: one label (period name) at a time, the years that have it, and the
// selection over all labels. Answers the chosen period keys, or nothing when closed otherwise.
class SEFTA_APP_EXPORT QuestionArchiveComparePicker
{
public:
    static SeftaModal *open(QWidget *context, QList<QJsonObject> periods, QSet<QString> selection);
    static QCoro::Task<std::optional<QSet<QString>>> ask(QWidget *context, QList<QJsonObject> periods, QSet<QString> selection);
};
