/*
 * Publishes or stops a stored update notice for a chosen scope: all accounts, one student, or one
 * grade and section of a school. load() reads the schools and the stored notice and sets the scope
 * from it, the choose and set methods change the scope, and send() writes it. The widgets are not
 * the record of anything: a change goes into the members and rebuild() draws the whole column
 * again. The roster behind the grade and section lists loads apart from the rest, with its own
 * generation number. While m_busy is set, the scope methods and a second send() do nothing.
 */
#include "pages/updates/sefta_mobile_update_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/students/student_search_dialog.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// A reply field of the stored notice: a text, or none for null or missing; any other type is a broken reply.
std::optional<QString> replyText(const QJsonObject &reply, const char *key)
{
    // load() refuses the whole reply on nullopt, so a number in school_id is not mistaken for an
    // absent school, which would mean all accounts.
    const QJsonValue v = reply.value(QLatin1String(key));
    if (v.isNull() || v.isUndefined())
        return QString();
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// Sends an unset choice to the procedure as JSON null, not as an empty text.
QJsonValue orNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Fills in only the services the caller left empty, so a single one can be replaced. The default
// coroutines capture nothing and take their arguments by value. Both matter, since a coroutine
// keeps its parameters across a wait but not the captures of its lambda.
SeftaMobileUpdatePage::Services withDefaults(SeftaMobileUpdatePage::Services s)
{
    if (!s.loadSchools)
        s.loadSchools = []() -> QCoro::Task<QList<QJsonObject>> {
            QCoro::Task<QList<QJsonObject>> read = SeftaDocumentStore::queryDocuments(QStringLiteral("schools"));
            QList<QJsonObject> rows = co_await std::move(read);
            co_return rows;
        };
    if (!s.call)
        s.call = [](QJsonObject params) -> QCoro::Task<QJsonValue> {
            QCoro::Task<QJsonValue> run = SeftaBackend::client().rpc(SeftaMobileUpdatePage::procedure, std::move(params));
            QJsonValue answer = co_await std::move(run);
            co_return answer;
        };
    if (!s.loadRoster)
        s.loadRoster = [](QString schoolId) -> QCoro::Task<QList<QJsonObject>> {
            const QJsonObject equals{{QStringLiteral("schoolId"), schoolId}};
            QCoro::Task<QList<QJsonObject>> read = SeftaDocumentStore::where(QStringLiteral("students"), equals);
            QList<QJsonObject> rows = co_await std::move(read);
            co_return rows;
        };
    if (!s.readStudent)
        s.readStudent = [](QString id) -> QCoro::Task<std::optional<QJsonObject>> {
            QCoro::Task<std::optional<QJsonObject>> read = SeftaDocumentStore::get(QStringLiteral("students"), id);
            std::optional<QJsonObject> row = co_await std::move(read);
            co_return row;
        };
    if (!s.searchStudent)
        s.searchStudent = [](QWidget *page, SeftaMobileUpdatePage::StudentList list) -> QCoro::Task<std::optional<QJsonObject>> {
            StudentSearchLoader loader = std::move(list);
            QCoro::Task<std::optional<QJsonObject>> dialog = showSeftaStudentSearch(page, std::move(loader));
            std::optional<QJsonObject> chosen = co_await std::move(dialog);
            co_return chosen;
        };
    if (!s.confirm)
        s.confirm = [](QWidget *page, QString title, QString text) -> QCoro::Task<bool> {
            SeftaConfirmDialogSpec spec;
            spec.title = std::move(title);
            spec.message = std::move(text);
            spec.cancelText = QStringLiteral("إلغاء");
            spec.confirmText = QStringLiteral("إرسال");
            QCoro::Task<bool> ask = SeftaConfirmDialog::ask(page, spec);
            const bool yes = co_await std::move(ask);
            co_return yes;
        };
    return s;
}

} // namespace

SeftaMobileUpdatePage::SeftaMobileUpdatePage(QWidget *parent) : SeftaMobileUpdatePage(Services{}, parent)
{
}

SeftaMobileUpdatePage::SeftaMobileUpdatePage(Services services, QWidget *parent)
    : QWidget(parent), m_services(withDefaults(std::move(services)))
{
    setObjectName(QStringLiteral("SeftaMobileUpdatePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *body = new QWidget;
    body->setMaximumWidth(720);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(16, 16, 16, 24);
    m_column->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(body, 100);
    row->addStretch(1);
    frame.column->addLayout(row);
    frame.column->addStretch(1);
    rebuild();
    // Starts load() without waiting for it. The page goes in as a parameter and not as a capture,
    // because the lambda is a temporary that ends with this statement while its coroutine may
    // still be waiting. The same form is used where a button or startRoster() starts a coroutine.
    [](QPointer<SeftaMobileUpdatePage> self) -> QCoro::Task<> {
        if (self)
            co_await self->load();
    }(QPointer<SeftaMobileUpdatePage>(this));
}

QString SeftaMobileUpdatePage::stateLine() const
{
    return m_active ? QStringLiteral("التنبيه فعّال") : QStringLiteral("التنبيه متوقف");
}

QString SeftaMobileUpdatePage::sendLabel() const
{
    if (m_active)
        return QStringLiteral("إعادة إرسال التنبيه");
    if (m_oneStudent)
        return QStringLiteral("إرسال للطالب");
    if (m_allAccounts)
        return QStringLiteral("إرسال للجميع");
    return QStringLiteral("إرسال للصف والشعبة");
}

// Collects the distinct grade names and sorts them by character code. Rows with B, A, B and a
// blank give A, B.
QStringList SeftaMobileUpdatePage::gradeNames(const QList<QJsonObject> &roster)
{
    QStringList out;
    for (const QJsonObject &s : roster) {
        const QString g = textOf(s, "gradeName");
        if (!g.isEmpty() && !out.contains(g))
            out << g;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Pairs each section id of the grade with its label, in the order the ids first appear. The id is
// the key, so a section found under two names is listed once with the later name: s1 "A" followed
// by s1 "B" gives s1 "B". A row without a name uses the id as its label, and an empty grade has no
// sections.
QList<QPair<QString, QString>> SeftaMobileUpdatePage::sections(const QList<QJsonObject> &roster, const QString &grade)
{
    QList<QPair<QString, QString>> out;
    if (grade.isEmpty())
        return out;
    for (const QJsonObject &s : roster) {
        if (textOf(s, "gradeName") != grade)
            continue;
        const QString id = textOf(s, "sectionId");
        if (id.isEmpty())
            continue;
        const QString name = textOf(s, "sectionName");
        const QString label = name.isEmpty() ? id : name;
        auto it = std::find_if(out.begin(), out.end(), [&](const QPair<QString, QString> &p) { return p.first == id; });
        if (it == out.end())
            out.append({id, label});
        else
            it->second = label;
    }
    return out;
}

// The comparison is exact, so these English texts have to match the backend's messages letter for
// letter. Anything else falls through to a general text with the code, so an unknown refusal can
// still be told apart.
QString SeftaMobileUpdatePage::refusalText(const QString &code, const QString &message)
{
    if (message == QLatin1String("Invalid school"))
        return QStringLiteral("المدرسة المختارة غير متاحة. أعد اختيار المدرسة.");
    if (message == QLatin1String("Invalid test student"))
        return QStringLiteral("الطالب المختار غير متاح في هذه المدرسة. أعد اختياره.");
    if (message == QLatin1String("Invalid grade or section"))
        return QStringLiteral("لا يوجد طلاب في الصف والشعبة المختارين. أعد اختيارهما.");
    if (message == QLatin1String("Admin access denied"))
        return QStringLiteral("حفظ التنبيه يتطلب حساب مدير النظام.");
    return QStringLiteral("تعذّر حفظ التنبيه (") + code + QLatin1Char(')');
}

// Rethrows the exception to sort it by type: a refusal from the backend gets its own wording,
// while a network error and anything unknown get the connection text. The result is never empty,
// and send() relies on that by taking an empty failure as success.
QString SeftaMobileUpdatePage::failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &e) {
        qDebug().noquote() << "[mobile update notice]" << e.code() << e.message();
        if (e.isNetworkError())
            return QStringLiteral("تعذّر حفظ التنبيه. تحقق من الاتصال وحاول مرة ثانية.");
        return refusalText(e.code(), e.message());
    } catch (const std::exception &e) {
        qDebug() << "[mobile update notice] failure:" << e.what();
    } catch (...) {
        qDebug() << "[mobile update notice] unknown failure";
    }
    return QStringLiteral("تعذّر حفظ التنبيه. تحقق من الاتصال وحاول مرة ثانية.");
}

// Reads the schools, then the stored notice, then the name of its student, one after another. The
// retry button runs it again, so it resets both flags first. A failure at any of these steps ends
// in the retry view.
QCoro::Task<> SeftaMobileUpdatePage::load()
{
    QPointer<SeftaMobileUpdatePage> self(this);
    m_loading = true;
    m_loadFailed = false;
    rebuild();
    try {
        // The function object is copied into the coroutine before the call. If the page is
        // destroyed during the wait, its m_services goes too, and the copy keeps alive whatever
        // the running loader captured.
        auto loadSchools = m_services.loadSchools;
        QCoro::Task<QList<QJsonObject>> schoolsRead = loadSchools();
        QList<QJsonObject> schools = co_await std::move(schoolsRead);
        if (!self)
            co_return;
        auto call = m_services.call;
        QCoro::Task<QJsonValue> readCall = call(QJsonObject{{QStringLiteral("p_action"), QStringLiteral("read")}});
        const QJsonValue reply = co_await std::move(readCall);
        if (!self)
            co_return;
        // A reply that is not an object counts as no stored notice and leaves the scope as it was.
        if (reply.isObject()) {
            const QJsonObject stored = reply.toObject();
            const std::optional<QString> school = replyText(stored, "school_id");
            const std::optional<QString> grade = replyText(stored, "grade_name");
            const std::optional<QString> section = replyText(stored, "section_id");
            const std::optional<QString> student = replyText(stored, "student_id");
            // All four fields are checked before the first member is set, so a broken reply does
            // not leave half of a new scope behind. The throw lands in the catch below and shows
            // the retry view.
            if (!school || !grade || !section || !student)
                throw SeftaError::format(QStringLiteral("حالة التنبيه المخزنة غير صالحة."));
            m_schoolId = *school;
            m_gradeName = *grade;
            m_sectionId = *section;
            // The scope is worked out from which ids are stored: no school means all accounts, a
            // student id means one student, and a school without a student means grade and
            // section.
            m_allAccounts = m_schoolId.isEmpty();
            // Only a JSON true counts as active; a missing value or a text such as "true" reads as
            // off.
            const QJsonValue active = stored.value(QStringLiteral("active"));
            m_active = active.isBool() && active.toBool();
            m_studentId = *student;
            m_oneStudent = !m_studentId.isEmpty();
            m_studentName.clear();
            // Runs beside this method. Redraws it makes in the meantime still show the main
            // loading bar, because m_loading stays true until the end.
            startRoster();
            if (!m_studentId.isEmpty()) {
                auto readStudent = m_services.readStudent;
                QCoro::Task<std::optional<QJsonObject>> studentRead = readStudent(m_studentId);
                const std::optional<QJsonObject> row = co_await std::move(studentRead);
                if (!self)
                    co_return;
                // When the student is not found the name stays empty and the pick button shows its
                // prompt, although m_studentId is still set.
                m_studentName = row ? textOf(*row, "fullName") : QString();
            }
        }
        m_schools = schools;
        m_loading = false;
    } catch (...) {
        qDebug().noquote() << "[mobile update notice] load failed:" << seftaErrorMessage(std::current_exception());
        if (!self)
            co_return;
        m_loading = false;
        m_loadFailed = true;
    }
    rebuild();
}

void SeftaMobileUpdatePage::startRoster()
{
    [](QPointer<SeftaMobileUpdatePage> self) -> QCoro::Task<> {
        if (self)
            co_await self->reloadRoster();
    }(QPointer<SeftaMobileUpdatePage>(this));
}

QCoro::Task<> SeftaMobileUpdatePage::reloadRoster()
{
    // Raised even when no school is chosen, so an answer still on its way is refused in that case
    // too. Going from school A to school B, the load for A holds 1 and finds 2 when it returns.
    const int generation = ++m_rosterGeneration;
    m_roster.clear();
    m_rosterFailed = false;
    if (m_schoolId.isEmpty()) {
        m_rosterLoading = false;
        rebuild();
        co_return;
    }
    m_rosterLoading = true;
    rebuild();
    QPointer<SeftaMobileUpdatePage> self(this);
    QList<QJsonObject> roster;
    bool failed = false;
    try {
        auto loadRoster = m_services.loadRoster;
        QCoro::Task<QList<QJsonObject>> read = loadRoster(m_schoolId);
        roster = co_await std::move(read);
    } catch (...) {
        qDebug().noquote() << "[mobile update notice] roster failed:" << seftaErrorMessage(std::current_exception());
        failed = true;
    }
    // A roster of a school that is no longer the chosen one is dropped.
    if (!self || generation != m_rosterGeneration)
        co_return;
    m_roster = roster;
    m_rosterFailed = failed;
    m_rosterLoading = false;
    rebuild();
}

// Turning this on clears the one-student choice. School, grade, section and student stay, so
// turning it off again brings the earlier class choice back.
void SeftaMobileUpdatePage::setAllAccounts(bool on)
{
    if (m_busy)
        return;
    m_allAccounts = on;
    if (on)
        m_oneStudent = false;
    rebuild();
}

void SeftaMobileUpdatePage::setOneStudent(bool on)
{
    if (m_busy)
        return;
    m_oneStudent = on;
    rebuild();
}

// Grade, section and student belong to the old school and are cleared with it. Choosing the same
// school again changes nothing, which keeps those choices. No redraw is needed here, because
// reloadRoster() draws in both of its paths.
void SeftaMobileUpdatePage::chooseSchool(const QString &schoolId)
{
    if (m_busy || schoolId == m_schoolId)
        return;
    m_schoolId = schoolId;
    m_gradeName.clear();
    m_sectionId.clear();
    m_studentId.clear();
    m_studentName.clear();
    startRoster();
}

// The chosen section belonged to the old grade, so a new grade clears it and send() refuses a
// class scope until a section is chosen again.
void SeftaMobileUpdatePage::chooseGrade(const QString &grade)
{
    if (m_busy || grade == m_gradeName)
        return;
    m_gradeName = grade;
    m_sectionId.clear();
    rebuild();
}

void SeftaMobileUpdatePage::chooseSection(const QString &sectionId)
{
    if (m_busy)
        return;
    m_sectionId = sectionId;
    rebuild();
}

QCoro::Task<> SeftaMobileUpdatePage::pickStudent()
{
    if (m_busy || m_schoolId.isEmpty())
        co_return;
    QPointer<SeftaMobileUpdatePage> self(this);
    const QString school = m_schoolId;
    StudentList list = [school]() -> QCoro::Task<QList<QJsonObject>> {
        // The captured school is read before the first wait, so the coroutine no longer needs the
        // lambda once it is suspended.
        const QJsonObject equals{{QStringLiteral("schoolId"), school}};
        QCoro::Task<QList<QJsonObject>> read = SeftaDocumentStore::where(QStringLiteral("students"), equals);
        QList<QJsonObject> rows = co_await std::move(read);
        co_return rows;
    };
    auto search = m_services.searchStudent;
    std::optional<QJsonObject> chosen;
    try {
        QCoro::Task<std::optional<QJsonObject>> dialog = search(this, std::move(list));
        chosen = co_await std::move(dialog);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, seftaErrorMessage(std::current_exception()));
        co_return;
    }
    // An answer for a school that is no longer the chosen one is ignored.
    if (!self || !chosen || m_schoolId != school)
        co_return;
    m_studentId = textOf(*chosen, "_documentId");
    m_studentName = textOf(*chosen, "fullName");
    rebuild();
}

// Publishes the notice for the chosen scope or, with false, disables it. Disabling sends the
// action alone: it needs no scope and asks no question.
QCoro::Task<> SeftaMobileUpdatePage::send(bool publish)
{
    if (m_busy)
        co_return;
    QPointer<SeftaMobileUpdatePage> self(this);
    const QString school = m_allAccounts ? QString() : m_schoolId;
    const QString student = m_oneStudent ? m_studentId : QString();
    QJsonObject params{{QStringLiteral("p_action"), publish ? QStringLiteral("publish") : QStringLiteral("disable")}};
    if (publish) {
        // One rule for each scope: all accounts needs nothing more, one student needs a school and
        // a student, and a class needs school, grade and section. A school and grade without a
        // section is refused before any call.
        const bool incomplete = (!m_allAccounts && m_schoolId.isEmpty()) || (m_oneStudent && m_studentId.isEmpty()) ||
                                (!m_allAccounts && !m_oneStudent && (m_gradeName.isEmpty() || m_sectionId.isEmpty()));
        if (incomplete) {
            SeftaMessageBar::show(this, incompleteScopeText);
            co_return;
        }
        // A grade left over from an earlier class choice goes out as null when one student is
        // chosen.
        const bool classScope = !school.isEmpty() && student.isEmpty();
        params.insert(QStringLiteral("p_school_id"), orNull(school));
        params.insert(QStringLiteral("p_student_id"), orNull(student));
        params.insert(QStringLiteral("p_grade_name"), classScope ? orNull(m_gradeName) : QJsonValue(QJsonValue::Null));
        params.insert(QStringLiteral("p_section_id"), classScope ? orNull(m_sectionId) : QJsonValue(QJsonValue::Null));
        // Only a send to many people asks first. The parameters were fixed above, so what is sent
        // is what the question was about.
        if (student.isEmpty()) {
            auto confirm = m_services.confirm;
            const bool everyone = school.isEmpty();
            QCoro::Task<bool> ask = confirm(this,
                                            everyone ? QStringLiteral("إرسال لكل حسابات سفتا") : QStringLiteral("إرسال التنبيه للصف والشعبة"),
                                            everyone ? QStringLiteral("سيظهر التنبيه لكل حسابات تطبيق سفتا.")
                                                     : QStringLiteral("سيظهر التنبيه لطلاب الصف والشعبة المختارين."));
            const bool yes = co_await std::move(ask);
            if (!self || !yes)
                co_return;
        }
    }
    // The redraw disables the controls for the time of the call, and the flag is cleared on
    // success and failure alike.
    m_busy = true;
    rebuild();
    QString failure;
    try {
        auto call = m_services.call;
        QCoro::Task<QJsonValue> run = call(params);
        co_await std::move(run);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    m_busy = false;
    if (failure.isEmpty()) {
        // The state changes only after the call went through; a failure leaves the state line and
        // the stop button as they were.
        m_active = publish;
        SeftaMessageBar::show(this, publish ? QStringLiteral("تم تفعيل التنبيه للنطاق المحدد") : QStringLiteral("تم إيقاف التنبيه"));
    } else {
        SeftaMessageBar::show(this, failure);
    }
    rebuild();
}

// Empties the column and draws it from the members: a loading bar, a retry button, or the full
// form. Each of the three ways out emits changed() once the new widgets are in place.
void SeftaMobileUpdatePage::rebuild()
{
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Redraws are often started by a signal of one of these widgets, such as ticking a
            // box, so deleting it at once would destroy the sender while it is still running.
            // deleteLater waits for the event loop, and hide() keeps the old widget from showing
            // until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget *parentWidget = m_column->parentWidget();
    if (m_loading) {
        auto *bar = new QProgressBar(parentWidget);
        bar->setObjectName(QStringLiteral("loading"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumHeight(6);
        m_column->addWidget(bar);
        emit changed();
        return;
    }
    if (m_loadFailed) {
        auto *retry = new QPushButton(QStringLiteral("تعذّر التحميل، حاول مرة ثانية"), parentWidget);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setIcon(SeftaIcons::icon(SeftaIcon::Refresh, SeftaTheme::info()));
        connect(retry, &QPushButton::clicked, this, [this] {
            [](QPointer<SeftaMobileUpdatePage> self) -> QCoro::Task<> {
                if (self)
                    co_await self->load();
            }(QPointer<SeftaMobileUpdatePage>(this));
        });
        m_column->addWidget(retry);
        emit changed();
        return;
    }

    auto *state = new QLabel(stateLine(), parentWidget);
    state->setObjectName(QStringLiteral("stateLine"));
    state->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    SeftaLook::set(state, SeftaBox().ink(m_active ? SeftaTheme::success() : SeftaTheme::warning()));
    m_column->addWidget(state);

    auto *all = new QCheckBox(QStringLiteral("جميع الحسابات في تطبيق سفتا"), parentWidget);
    all->setObjectName(QStringLiteral("allAccounts"));
    // Set before the signal is connected. The other way round, drawing a ticked box would call
    // setAllAccounts(), which redraws, and so on without end.
    all->setChecked(m_allAccounts);
    all->setEnabled(!m_busy);
    connect(all, &QCheckBox::toggled, this, [this](bool on) { setAllAccounts(on); });
    m_column->addWidget(all);

    if (!m_allAccounts) {
        m_column->addWidget(new QLabel(QStringLiteral("المدرسة"), parentWidget));
        auto *schools = new QComboBox(parentWidget);
        schools->setObjectName(QStringLiteral("school"));
        schools->setEnabled(!m_busy);
        // Stays -1 when no school is chosen or the stored one is not in the list. The box then
        // shows no selection instead of the first school, which would look chosen without being
        // so.
        int current = -1;
        for (const QJsonObject &s : m_schools) {
            const QString id = textOf(s, "_documentId");
            const QString name = textOf(s, "name");
            schools->addItem(name.isEmpty() ? QStringLiteral("مدرسة") : name, id);
            if (id == m_schoolId)
                current = schools->count() - 1;
        }
        schools->setCurrentIndex(current);
        // activated comes only from the user's choice, not from setCurrentIndex(), so drawing the
        // box does not run chooseSchool().
        connect(schools, &QComboBox::activated, this, [this, schools](int index) { chooseSchool(schools->itemData(index).toString()); });
        m_column->addWidget(schools);

        auto *one = new QCheckBox(QStringLiteral("إرسال لطالب واحد"), parentWidget);
        one->setObjectName(QStringLiteral("oneStudent"));
        one->setChecked(m_oneStudent);
        one->setEnabled(!m_busy);
        connect(one, &QCheckBox::toggled, this, [this](bool on) { setOneStudent(on); });
        m_column->addWidget(one);

        if (!m_oneStudent && !m_schoolId.isEmpty()) {
            if (m_rosterLoading) {
                auto *bar = new QProgressBar(parentWidget);
                bar->setObjectName(QStringLiteral("rosterLoading"));
                bar->setRange(0, 0);
                bar->setTextVisible(false);
                bar->setMaximumHeight(4);
                m_column->addWidget(bar);
            } else if (m_rosterFailed) {
                auto *retry = new QPushButton(QStringLiteral("تعذّر تحميل الصفوف، حاول مرة ثانية"), parentWidget);
                retry->setObjectName(QStringLiteral("rosterRetry"));
                connect(retry, &QPushButton::clicked, this, [this] { startRoster(); });
                m_column->addWidget(retry);
            } else {
                auto *grades = new QComboBox(parentWidget);
                grades->setObjectName(QStringLiteral("grade"));
                grades->setPlaceholderText(QStringLiteral("اختر الصف"));
                grades->setEnabled(!m_busy);
                const QStringList names = gradeChoices();
                for (const QString &g : names)
                    grades->addItem(g, g);
                // indexOf gives -1 for a grade the roster does not have, and the placeholder is
                // shown.
                grades->setCurrentIndex(int(names.indexOf(m_gradeName)));
                connect(grades, &QComboBox::activated, this, [this, grades](int index) { chooseGrade(grades->itemData(index).toString()); });
                m_column->addWidget(grades);

                auto *sectionsBox = new QComboBox(parentWidget);
                sectionsBox->setObjectName(QStringLiteral("section"));
                sectionsBox->setPlaceholderText(QStringLiteral("اختر الشعبة"));
                const QList<QPair<QString, QString>> list = sectionChoices();
                int chosen = -1;
                for (const auto &[id, label] : list) {
                    sectionsBox->addItem(label, id);
                    if (id == m_sectionId)
                        chosen = sectionsBox->count() - 1;
                }
                sectionsBox->setCurrentIndex(chosen);
                // Stays disabled while the list is empty, since there is nothing to choose from.
                sectionsBox->setEnabled(!m_busy && !list.isEmpty());
                connect(sectionsBox, &QComboBox::activated, this,
                        [this, sectionsBox](int index) { chooseSection(sectionsBox->itemData(index).toString()); });
                m_column->addWidget(sectionsBox);
            }
        }
        if (m_oneStudent) {
            auto *pick = new QPushButton(SeftaIcons::icon(SeftaIcon::Person, SeftaTheme::info()),
                                         m_studentName.isEmpty() ? QStringLiteral("اختر الطالب") : m_studentName, parentWidget);
            pick->setObjectName(QStringLiteral("pickStudent"));
            pick->setProperty("seftaVariant", QStringLiteral("outlined"));
            pick->setEnabled(!m_busy && !m_schoolId.isEmpty());
            connect(pick, &QPushButton::clicked, this, [this] {
                [](QPointer<SeftaMobileUpdatePage> self) -> QCoro::Task<> {
                    if (self)
                        co_await self->pickStudent();
                }(QPointer<SeftaMobileUpdatePage>(this));
            });
            m_column->addWidget(pick);
        }
    }

    auto *sendButton = new QPushButton(SeftaIcons::icon(SeftaIcon::Send, QColor::fromRgba(SeftaTone::white)), sendLabel(), parentWidget);
    sendButton->setObjectName(QStringLiteral("send"));
    sendButton->setProperty("seftaVariant", QStringLiteral("filled"));
    // Enabled with an incomplete scope too; send() then shows incompleteScopeText and calls
    // nothing.
    sendButton->setEnabled(!m_busy);
    connect(sendButton, &QPushButton::clicked, this, [this] {
        [](QPointer<SeftaMobileUpdatePage> self) -> QCoro::Task<> {
            if (self)
                co_await self->send(true);
        }(QPointer<SeftaMobileUpdatePage>(this));
    });
    m_column->addWidget(sendButton);
    if (m_active) {
        auto *stop = new QPushButton(QStringLiteral("إيقاف التنبيه"), parentWidget);
        stop->setObjectName(QStringLiteral("disable"));
        stop->setProperty("seftaVariant", QStringLiteral("outlined"));
        stop->setEnabled(!m_busy);
        connect(stop, &QPushButton::clicked, this, [this] {
            [](QPointer<SeftaMobileUpdatePage> self) -> QCoro::Task<> {
                if (self)
                    co_await self->send(false);
            }(QPointer<SeftaMobileUpdatePage>(this));
        });
        m_column->addWidget(stop);
    }
    emit changed();
}

#include "moc_sefta_mobile_update_page.cpp"
