/*
 * Turns a role and a list of school ids into a column of cards, and shows the feature behind a
 * card for one school at a time. A string key such as "daily" ties the steps together: linksFor
 * picks the keys for a role, iconOf gives each its icon, openLink passes the key to a route and
 * panelFor builds the panel for it. The two plan file keys go to a route of their own instead. The
 * feature page holds one panel, which choose replaces when the school changes, while loadNames
 * swaps the chooser's ids for names.
 */
#include "pages/school_admin/school_feature_links.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/exam_schedules/manager_exam_schedule_panel.h"
#include "pages/school_admin/school_activity_panels.h"
#include "pages/school_admin/school_settings_panel.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/plans_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/pro_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"

#include <QComboBox>
#include <QSet>
#include <QVBoxLayout>

namespace {

// The last return also serves "examSchedule", which has no test of its own, and unknown keys, so a
// feature missing here still gets an icon.
SeftaIcon iconOf(const QString &feature)
{
    if (feature == QLatin1String("sending"))
        return SeftaIcon::Lock;
    if (feature == QLatin1String("daily"))
        return SeftaIcon::Checklist;
    if (feature == QLatin1String("subjects"))
        return SeftaIcon::Insights;
    if (feature == QLatin1String("absence"))
        return SeftaIcon::NotificationAdd;
    if (feature == QLatin1String("pages"))
        return SeftaIcon::Presenter;
    if (feature == QLatin1String("instagram"))
        return SeftaIcon::Link;
    if (feature == QLatin1String("annualPlanFile") || feature == QLatin1String("monthlyPlanFile"))
        return SeftaIcon::Pdf;
    if (feature == QLatin1String("quizSchedule") || feature == QLatin1String("plans"))
        return SeftaIcon::Calendar;
    return SeftaIcon::Calendar;
}

} // namespace

// Trims the ids, then drops blanks and repeats while keeping first-seen order: {" a ", "", "a",
// "b"} becomes {"a", "b"}. Trimming comes before the check, so ids that differ only in outer
// spaces count as one.
QStringList SchoolFeatureLinks::workingIds(const QStringList &schoolIds)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &id : schoolIds) {
        const QString t = id.trimmed();
        if (t.isEmpty() || seen.contains(t))
            continue;
        seen.insert(t);
        out << t;
    }
    return out;
}

// A monitor gets the three shared links; a manager and the exam committee get those plus three of
// their own, and a teacher just the two upload links. Other roles get an empty list, which hides
// the whole widget.
QList<SchoolFeatureLinks::Link> SchoolFeatureLinks::linksFor(const QString &role)
{
    const bool manager = role == QLatin1String("manager");
    const bool committee = role == QLatin1String("examCommittee");
    // A teacher's links send plan files to the committee: they open the upload page itself, not a school's panel.
    if (role == QLatin1String("teacher"))
        return {{QStringLiteral("رفع الخطة السنوية — كتابة أو PDF"), QStringLiteral("annualPlanFile")},
                {QStringLiteral("رفع الخطة الشهرية — كتابة أو PDF"), QStringLiteral("monthlyPlanFile")}};
    if (!manager && !committee && role != QLatin1String("monitor"))
        return {};
    QList<Link> out{{QStringLiteral("إغلاق إرسال التحضير والكوز"), QStringLiteral("sending")},
                    {QStringLiteral("التحضير وحضور المدرسين"), QStringLiteral("daily")},
                    {QStringLiteral("نشاط المواد وآخر التحاضير"), QStringLiteral("subjects")}};
    if (manager)
        out << Link{QStringLiteral("متابعة المدرسين الغائبين ونهاية الدوام"), QStringLiteral("absence")}
            << Link{QStringLiteral("مواد لا تحتاج إلى صفحات"), QStringLiteral("pages")}
            << Link{QStringLiteral("حساب المدرسة على إنستغرام"), QStringLiteral("instagram")};
    if (committee)
        out << Link{QStringLiteral("موعد قفل إرسال الخطط"), QStringLiteral("plans")}
            << Link{QStringLiteral("جدول الكوزات"), QStringLiteral("quizSchedule")}
            << Link{QStringLiteral("جدول الامتحانات"), QStringLiteral("examSchedule")};
    return out;
}

// m_links is computed from m_ids, so m_ids must be declared before it in the class. Without a
// usable id there are no links, whatever the role.
SchoolFeatureLinks::SchoolFeatureLinks(QStringList schoolIds, QString role, QWidget *parent)
    : QWidget(parent), m_ids(workingIds(schoolIds)), m_links(m_ids.isEmpty() ? QList<Link>() : linksFor(role))
{
    setObjectName(QStringLiteral("schoolFeatureLinks"));
    setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (int i = 0; i < m_links.size(); ++i) {
        const Link &link = m_links.at(i);
        // The card captures the index rather than the local reference; openLink looks the link up
        // again in m_links, whose order must therefore not change after this loop.
        column->addWidget(new ProCard(iconOf(link.feature), link.title, QString(), [this, i] { openLink(i); }, this));
    }
    // An empty column is hidden so that it takes no room in the layout around it.
    if (m_links.isEmpty())
        hide();
}

QStringList SchoolFeatureLinks::titles() const
{
    QStringList out;
    for (const Link &l : m_links)
        out << l.title;
    return out;
}

void SchoolFeatureLinks::openLink(int index)
{
    if (index < 0 || index >= m_links.size())
        return;
    const Link &link = m_links.at(index);
    // Plan files are sent for all the ids at once, with the key reduced to "annual" or "monthly",
    // so panelFor has no case for these two keys.
    if (link.feature == QLatin1String("annualPlanFile") || link.feature == QLatin1String("monthlyPlanFile")) {
        const QString type = link.feature == QLatin1String("annualPlanFile") ? QStringLiteral("annual") : QStringLiteral("monthly");
        SeftaRoutes::open(this, SeftaPlanRoutes::teacherPlanFile, {m_ids, type});
        return;
    }
    SeftaRoutes::open(this, SeftaSchoolRoutes::featurePage, {m_ids, link.title, link.feature});
}

// Returns a panel without a parent, which choose gives to the page by inserting it in the layout.
// An unknown key gives null, and the page then shows no panel.
QWidget *SchoolFeaturePage::panelFor(const QString &feature, const QString &schoolId)
{
    if (feature == QLatin1String("daily"))
        return new SchoolDailyPanel(schoolId);
    if (feature == QLatin1String("subjects"))
        return new SchoolSubjectPanel(schoolId);
    if (feature == QLatin1String("quizSchedule"))
        return new ManagerExamSchedulePanel(schoolId, QString(), QStringLiteral("quiz"), ManagerExamSchedulePanel::Classes::SchoolClasses);
    if (feature == QLatin1String("examSchedule"))
        return new ManagerExamSchedulePanel(schoolId, QString(), QStringLiteral("exam"), ManagerExamSchedulePanel::Classes::SchoolClasses);
    // These keys share one panel class and are passed on as its section, so each must match a
    // section name that SchoolSettingsPanel knows.
    static const QStringList sections{QStringLiteral("sending"), QStringLiteral("absence"), QStringLiteral("pages"),
                                      QStringLiteral("plans"), QStringLiteral("instagram")};
    if (sections.contains(feature))
        return new SchoolSettingsPanel(schoolId, false, feature);
    return nullptr;
}

SchoolFeaturePage::SchoolFeaturePage(QStringList schoolIds, QString title, QString feature, QWidget *parent)
    : QWidget(parent), m_ids(std::move(schoolIds)), m_feature(std::move(feature))
{
    setObjectName(QStringLiteral("schoolFeaturePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_column = frame.column;
    m_column->setContentsMargins(16, 12, 16, 12);
    m_column->setSpacing(12);
    // With a single school there is nothing to choose, so m_chooser stays null and the names are
    // not fetched; the other methods test for that.
    if (m_ids.size() > 1) {
        m_chooser = new QComboBox(this);
        m_chooser->setObjectName(QStringLiteral("schoolChooser"));
        m_chooser->setAccessibleName(QStringLiteral("المدرسة"));
        m_chooser->setFont(SeftaTheme::font(SeftaTextSize::text));
        m_chooser->setMinimumHeight(40);
        // The id is both label and item data. Only the label is replaced later, so lookups by id
        // keep working whether or not the names arrive.
        for (const QString &id : std::as_const(m_ids))
            m_chooser->addItem(id, id);
        m_column->addWidget(m_chooser);
        // activated fires on a user's pick, not on setCurrentIndex, so choose can set the index
        // without calling itself again.
        connect(m_chooser, &QComboBox::activated, this, [this](int index) { choose(m_chooser->itemData(index).toString()); });
        SeftaPageTask::run(this, nullptr, [this]() { return loadNames(); });
    }
    m_column->addStretch(1);
    if (!m_ids.isEmpty())
        choose(m_ids.first());
}

QCoro::Task<> SchoolFeaturePage::loadNames()
{
    QPointer<SchoolFeaturePage> self(this);
    SeftaDocumentQuery q;
    q.documentIds = m_ids;
    QList<QJsonObject> schools;
    try {
        // On failure the list stays empty, so the loop below changes nothing and namesLoaded is
        // still emitted.
        schools = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), q);
    } catch (...) {
        // The ids stay as the labels.
        qDebug("Feature page school names: %s", qPrintable(seftaErrorMessage(std::current_exception())));
    }
    // The page may have been destroyed during the wait, so self is tested before any member is
    // touched.
    if (!self || !m_chooser)
        co_return;
    // Schools are matched by document id, not by position, so the result may come in any order or
    // lack some; a school without a name keeps its id as label.
    for (const QJsonObject &s : std::as_const(schools)) {
        const int at = m_chooser->findData(s.value(QStringLiteral("_documentId")).toString());
        const QString name = json::text(s.value(QStringLiteral("name")));
        if (at >= 0 && !name.isEmpty())
            m_chooser->setItemText(at, name);
    }
    emit namesLoaded();
}

void SchoolFeaturePage::choose(const QString &schoolId)
{
    // Picking the current school again keeps its panel and any unsaved input. If no panel was
    // built, the call goes on and tries again.
    if (schoolId == m_chosen && m_panel)
        return;
    m_chosen = schoolId;
    // findData gives -1 for an id not in the list, which qMax turns into the first entry.
    if (m_chooser)
        m_chooser->setCurrentIndex(qMax(0, m_chooser->findData(schoolId)));
    // A fresh panel for the school: nothing of the previous school's panel (unsaved changes included) survives.
    delete m_panel;
    m_panel = panelFor(m_feature, schoolId);
    // Position 1 puts the panel below the chooser, and 0 puts it first when there is none; either
    // way it lands above the stretch, which the constructor adds before its first call to choose.
    if (m_panel)
        m_column->insertWidget(m_chooser ? 1 : 0, m_panel);
}

#include "moc_school_feature_links.cpp"
