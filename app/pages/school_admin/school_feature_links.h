#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QComboBox;
class QVBoxLayout;

// The school tools a home embeds, by role: each link opens the tool's panel for one of the given schools.
class SEFTA_APP_EXPORT SchoolFeatureLinks : public QWidget
{
    Q_OBJECT
public:
    struct Link {
        QString title;
        // as SeftaSchoolRoutes::FeaturePageArgs names it; a teacher's "annualPlanFile" and "monthlyPlanFile" open
        // the plan-file upload page of the given schools instead
        QString feature;
    };

    SchoolFeatureLinks(QStringList schoolIds, QString role, QWidget *parent = nullptr);

    // The ids trimmed, without blanks or repeats, in first-seen order.
    static QStringList workingIds(const QStringList &schoolIds);
    // The links of a role, in their order (none for a role without tools here).
    static QList<Link> linksFor(const QString &role);

    const QStringList &schoolIds() const { return m_ids; }
    QStringList titles() const;
    // Opens the link's tool as a tap does.
    void openLink(int index);

private:
    QStringList m_ids;
    QList<Link> m_links;
};

// One tool of the feature links for one school: a drop-down of the schools when there are several (labelled with
// the schools' names once read), and under it the tool's panel, made afresh for each chosen school.
class SEFTA_APP_EXPORT SchoolFeaturePage : public QWidget
{
    Q_OBJECT
public:
    SchoolFeaturePage(QStringList schoolIds, QString title, QString feature, QWidget *parent = nullptr);

    // The panel of a tool for one school (nothing for a feature this version has not).
    static QWidget *panelFor(const QString &feature, const QString &schoolId);

    QCoro::Task<> loadNames();
    void choose(const QString &schoolId);
    const QString &chosen() const { return m_chosen; }
    QComboBox *chooser() const { return m_chooser; }
    QWidget *panel() const { return m_panel; }

signals:
    void namesLoaded();

private:
    QStringList m_ids;
    QString m_feature;
    QString m_chosen;
    QComboBox *m_chooser = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_panel;
};
