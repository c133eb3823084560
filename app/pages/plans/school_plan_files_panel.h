#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;
class SeftaStateView;

// The plan files the teachers of one school sent for one plan type, twenty at a time, newest first: each opens,
// can be removed (so the teacher can send a replacement) or handed to the outside AI chat site for discussion.
class SEFTA_APP_EXPORT SchoolPlanFilesPanel : public QWidget
{
    Q_OBJECT
public:
    SchoolPlanFilesPanel(QString schoolId, QString schoolName, QString planType, QWidget *parent = nullptr);

    // The school chooser of the committee's plan pages: one school opens its panel at once, several ask which.
    static QCoro::Task<> openForSchools(QWidget *context, QStringList schoolIds, QString planType);

    QCoro::Task<> load(bool reset);
    QCoro::Task<> remove(QJsonObject row);
    QCoro::Task<> handOff(QJsonObject row);
    const QList<QJsonObject> &rows() const { return m_rows; }

private:
    void draw();
    bool idle() const { return m_removing.isEmpty() && m_handingOff.isEmpty(); }

    QString m_schoolId, m_schoolName, m_planType;
    QList<QJsonObject> m_rows;
    bool m_hasMore = true;
    bool m_loaded = false;
    QString m_removing, m_handingOff;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};
