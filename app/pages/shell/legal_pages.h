#pragma once

#include "core/sefta_export.h"

#include "style/sefta_icons.h"

#include <QList>
#include <QPair>
#include <QWidget>

// A static legal page: the title in the bar, a light-blue header box with the page's icon and title, and one white
// card per section (heading in blue, body under it).
class SEFTA_APP_EXPORT SeftaLegalPage : public QWidget
{
    Q_OBJECT
public:
    using Section = QPair<QString, QString>; // heading, body

    SeftaLegalPage(const QString &title, SeftaIcon icon, const QList<Section> &sections, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QList<Section> sections() const { return m_sections; }

    static inline const QString lastUpdateHeading = QStringLiteral("آخر تحديث");
    static inline const QString lastUpdateDate = QStringLiteral("9 آب 2026");

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QList<Section> m_sections;
};

// The privacy policy: its seven sections, then the contact for privacy questions (when one is set) and the date of the
// last update.
class SEFTA_APP_EXPORT PrivacyPolicyPage : public SeftaLegalPage
{
    Q_OBJECT
public:
    static inline const QString pageTitle = QStringLiteral("سياسة الخصوصية");
    static inline const QString contactHeading = QStringLiteral("التواصل");
    static inline const QString contactPrefix = QStringLiteral("للاستفسارات المتعلقة بالخصوصية: ");
    static inline const QString contactFallback = QStringLiteral("إدارة مدرستك");

    explicit PrivacyPolicyPage(QWidget *parent = nullptr);
    // The sections for a contact address (the school administration when it is blank).
    static QList<Section> sectionsFor(const QString &contact);
};

// The terms and conditions: their nine sections, then the date of the last update that the last of them announces.
class SEFTA_APP_EXPORT TermsPage : public SeftaLegalPage
{
    Q_OBJECT
public:
    static inline const QString pageTitle = QStringLiteral("الشروط والأحكام");

    explicit TermsPage(QWidget *parent = nullptr);
    static QList<Section> allSections();
};
