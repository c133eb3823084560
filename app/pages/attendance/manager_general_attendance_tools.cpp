// The read-only tools of the manager's register: the day's absent list with its PDF, the absence alerts and the PDF
// centre. Every read is narrowed on the server to the page's schools (one query per school).

#include "pages/attendance/manager_general_attendance_page.h"

#include "core/sefta_error.h"
#include "pages/attendance/attendance_card.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_output.h"
#include "shell/sefta_modal.h"
#include "style/sefta_attendance_palettes.h"
#include "style/sefta_look.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_message_bar.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// Shorthand for reading a text field by a literal key. The key goes through fromLatin1, so it must
// be plain Latin-1 text, never Arabic.
QString t(const QJsonObject &m, const char *key)
{
    return attendanceText(m, QString::fromLatin1(key));
}

// Builds the right-to-left sheet that the absent list and the alerts share. It returns the widget
// and hands its layout back through column, overwriting whatever the caller's pointer held, so
// callers add content only after this call.
QWidget *panel(QVBoxLayout *&column, const QString &objectName)
{
    auto *body = new QWidget;
    body->setObjectName(objectName);
    body->setLayoutDirection(Qt::RightToLeft);
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // sheet colour set below would not show.
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(SeftaAttendancePalette::sheetGround));
    body->setPalette(pal);
    column = new QVBoxLayout(body);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(8);
    return body;
}

QLabel *bold(const QString &text, int size)
{
    auto *l = new QLabel(text);
    l->setFont(SeftaTheme::font(size, QFont::Bold));
    l->setWordWrap(true);
    return l;
}

// Wraps content that is already laid out. QScrollArea wants the layout to be on the widget before
// setWidget, so callers create the layout first. The scroll area takes ownership of content.
QScrollArea *scrolling(QWidget *content)
{
    auto *scroll = new QScrollArea;
    // Lets the content follow the viewport's width, which the word-wrapped labels inside need in
    // order to break their lines instead of keeping their own width.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The day's absent list

QCoro::Task<> ManagerGeneralAttendancePage::showAbsentStudentsOnly()
{
    // The coroutine can resume after the page has been destroyed. The QPointer turns null in that
    // case, so it is tested before the page is used again for showing text, building the sheet or
    // exporting.
    QPointer<ManagerGeneralAttendancePage> self(this);
    // Copied before the first wait, so the records read, the grouping and the date in the heading
    // all belong to the same day even if the page moves to another date meanwhile.
    const QString dateKey = m_state.dateKey;
    AttendanceAbsentGroups groups;
    try {
        const QList<QJsonObject> students = co_await AttendanceReads::students(m_state.schoolIds);
        const QList<QJsonObject> records = co_await AttendanceReads::dailyOfDay(m_state.schoolIds, dateKey);
        if (!self)
            co_return;
        // Students and records are joined into groups by grade; the callback lets the page's own
        // state decide again which schools count. It captures this, which is why the page is
        // checked first.
        groups = AttendanceAbsentGroups::of(students, records, dateKey,
                                            [this](const QString &id) { return m_state.schoolAllowed(id); });
    } catch (...) {
        if (self)
            show(QStringLiteral("تعذر تحميل الغائبين: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }

    QVBoxLayout *col = nullptr;
    QWidget *body = panel(col, QStringLiteral("absentSheet"));
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Person, 28, SeftaTheme::danger()));
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->addWidget(bold(QStringLiteral("الغائبون فقط"), SeftaTextSize::emphasis));
    titles->addWidget(new QLabel(QStringLiteral("التاريخ: ") + dateKey));
    header->addLayout(titles, 1);
    auto *pdf = new QToolButton;
    pdf->setObjectName(QStringLiteral("absentPdf"));
    pdf->setToolTip(QStringLiteral("تصدير الغائبين PDF"));
    pdf->setIcon(SeftaIcons::icon(SeftaIcon::Pdf, SeftaTheme::colorScheme().primary));
    // With no absent students there is nothing to print. exportAbsentStudentsPdf makes the same
    // test itself, because it is public and can be called without this sheet.
    pdf->setEnabled(!groups.isEmpty());
    header->addWidget(pdf);
    col->addLayout(header);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);
    if (groups.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("لا يوجد طلاب غائبون في هذا التاريخ"));
        none->setObjectName(QStringLiteral("absentNone"));
        none->setAlignment(Qt::AlignCenter);
        col->addWidget(none, 1);
    } else {
        auto *content = new QWidget;
        auto *cards = new QVBoxLayout(content);
        cards->setSpacing(10);
        // Follows gradeOrder rather than any order of its own, with one card per grade and that
        // grade's students as newline-separated lines in a single label.
        for (const QString &grade : groups.gradeOrder) {
            auto *box = new QWidget;
            auto *v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->addWidget(bold(grade, SeftaTextSize::heading));
            auto *lines = new QLabel(groups.linesOf(grade).join(QLatin1Char('\n')));
            lines->setObjectName(QStringLiteral("absentLines"));
            lines->setWordWrap(true);
            v->addWidget(lines);
            cards->addWidget(attendanceCard(box));
        }
        cards->addStretch(1);
        col->addWidget(scrolling(content), 1);
    }
    auto *modal = new SeftaModal(body, SeftaModal::Placement::Bottom);
    modal->setHeightFraction(0.78);
    modal->setMaximumContentWidth(720);
    // The button does not export directly: it closes the sheet with the result "pdf", and the
    // coroutine waiting below reads that word. Any other way of closing gives a different result
    // and ends without an export.
    connect(pdf, &QToolButton::clicked, modal, [modal] { modal->done(QStringLiteral("pdf")); });
    SeftaModal::open(this, modal);
    const QVariant answer = co_await modal->waitForResult();
    // The page may have gone while the sheet was open, so self is tested before a member is
    // called. The export starts only after the sheet has closed.
    if (self && answer.toString() == QLatin1String("pdf"))
        co_await exportAbsentStudentsPdf(groups);
}

// Takes the groups by value, so that they live in the coroutine's own frame and stay valid across
// the wait whatever happens to the caller's copy.
QCoro::Task<> ManagerGeneralAttendancePage::exportAbsentStudentsPdf(AttendanceAbsentGroups groups)
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    // The flag is shared with exportSelectedPdf, so one PDF is produced at a time and a second
    // request returns without a message.
    if (m_pdfBusy)
        co_return;
    // Tested before the flag is raised, so this early return has nothing to reset.
    if (groups.isEmpty()) {
        show(QStringLiteral("لا يوجد طلاب غائبون في هذا التاريخ"));
        co_return;
    }
    m_pdfBusy = true;
    updateBusyButtons();
    // The day and school name are fixed here, before the wait, so the file name and the printed
    // heading agree even if the page's selection changes during the export.
    const QString dateKey = m_state.dateKey;
    const QString schoolName = m_state.schoolName;
    try {
        // The operation holds copies only and never touches the page, so it can still build the
        // document if the page is closed meanwhile. The page format it is given is not used.
        SeftaPdfOutput::LayoutOperation op = [groups, dateKey, schoolName](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> {
            co_return AttendanceAbsentPdf::build(groups, dateKey, schoolName);
        };
        co_await SeftaPdfOutput::layoutPdf(AttendanceAbsentPdf::fileName(dateKey), std::move(op));
    } catch (...) {
        // A PDF that cannot be made is reported; the page and the program go on.
        if (self)
            show(QStringLiteral("فشل إنشاء ملف الغائبين PDF: ") + seftaErrorMessage(std::current_exception()));
    }
    // Reached after success and after a reported failure alike, so an error cannot leave the page
    // marked busy. If the page is gone there is no flag left to lower.
    if (self) {
        m_pdfBusy = false;
        updateBusyButtons();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Absence alerts

QCoro::Task<> ManagerGeneralAttendancePage::showAbsenceAlerts()
{
    // Reads students and their absences, keeps the students who reach an alert level and shows
    // them in a dialog. The wait for the dialog sits inside the try, so m_alertsLoading stays true
    // until it is closed and a second call meanwhile returns at once.
    QPointer<ManagerGeneralAttendancePage> self(this);
    if (m_alertsLoading)
        co_return;
    // Raised before the first wait, so another click that arrives while the reads are running
    // already finds it set.
    m_alertsLoading = true;
    updateBusyButtons();
    try {
        const QList<QJsonObject> students = co_await AttendanceReads::students(m_state.schoolIds);
        // Passed to the read as an extra field filter, so that only records with the absent status
        // are asked for rather than every daily record.
        const QJsonObject absentOnly{{QStringLiteral("status"), AttendanceWords::absent}};
        const QList<QJsonObject> records = co_await AttendanceReads::dailyBetween(m_state.schoolIds, QString(), QString(), absentOnly);
        if (!self)
            co_return;
        QList<QJsonObject> rows;
        // Rows whose count gives level 0 are dropped; the thresholds are kept in
        // AttendanceAlerts::level alone. A missing or non-numeric absenceCount becomes 0 through
        // toInt. The order of the remaining rows is the one AttendanceAlerts::rows returned.
        for (const QJsonObject &r : AttendanceAlerts::rows(students, records, [this](const QString &id) { return m_state.schoolAllowed(id); }))
            if (AttendanceAlerts::level(r.value(QStringLiteral("absenceCount")).toInt()) > 0)
                rows.append(r);

        QVBoxLayout *col = nullptr;
        QWidget *body = panel(col, QStringLiteral("alertsDialog"));
        auto *title = new QHBoxLayout;
        auto *bell = new QLabel;
        bell->setPixmap(SeftaIcons::pixmap(SeftaIcon::NotificationAdd, 24, SeftaTheme::danger()));
        title->addWidget(bell);
        title->addWidget(bold(QStringLiteral("تنبيهات الغياب"), SeftaTextSize::emphasis), 1);
        col->addLayout(title);
        if (rows.isEmpty()) {
            auto *none = new QLabel(QStringLiteral("لا توجد تنبيهات غياب حالياً"));
            none->setObjectName(QStringLiteral("alertsNone"));
            none->setAlignment(Qt::AlignCenter);
            col->addWidget(none);
        } else {
            auto *content = new QWidget;
            auto *list = new QVBoxLayout(content);
            int n = 0;
            for (const QJsonObject &r : rows) {
                auto *entry = new QHBoxLayout;
                // The pre-increment makes the numbering start at 1 and count only the rows that
                // passed the level test.
                auto *number = new QLabel(QString::number(++n));
                number->setFixedWidth(26);
                entry->addWidget(number);
                auto *text = new QVBoxLayout;
                text->addWidget(bold(t(r, "studentName"), SeftaTextSize::field));
                auto *sub = new QLabel(AttendanceAlerts::subtitle(r));
                sub->setObjectName(QStringLiteral("alertSubtitle"));
                sub->setWordWrap(true);
                SeftaLook::set(sub, SeftaBox().ink(SeftaTheme::danger()).bold());
                text->addWidget(sub);
                entry->addLayout(text, 1);
                list->addLayout(entry);
                auto *line = new QFrame;
                line->setFrameShape(QFrame::HLine);
                list->addWidget(line);
            }
            list->addStretch(1);
            QScrollArea *scroll = scrolling(content);
            // Reserves about 80 pixels per row up to a ceiling: 3 rows ask for 240, while 5 rows
            // would ask for 400 and are held at 360, after which the list scrolls. The cast to int
            // gives std::min two arguments of one type.
            scroll->setMinimumHeight(std::min(360, 80 * int(rows.size())));
            col->addWidget(scroll, 1);
        }
        auto *close = new QPushButton(QStringLiteral("إغلاق"));
        close->setObjectName(QStringLiteral("cancel"));
        col->addWidget(close, 0, Qt::AlignLeft);
        auto *modal = new SeftaModal(body);
        modal->setMaximumContentWidth(640);
        connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
        SeftaModal::open(this, modal);
        co_await modal->waitForResult();
    } catch (...) {
        if (self)
            show(QStringLiteral("تعذر تحميل التنبيهات: ") + seftaErrorMessage(std::current_exception()));
    }
    // Runs after the dialog closes and also after a failed read. The early return above skips it
    // only when the page no longer exists.
    if (self) {
        m_alertsLoading = false;
        updateBusyButtons();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The PDF centre

namespace {

// The options dialog of the PDF centre; its state lives while it is open.
class PdfCentreDialog : public QWidget
{
public:
    // Creates all the widgets, then connects them, and calls rebuild last. That order matters:
    // rebuild uses every combo, label and date field without a null check, so it must not run
    // before they exist.
    PdfCentreDialog(QList<QJsonObject> schools, QList<QJsonObject> students, QDate date)
        : m_schools(std::move(schools)), m_students(std::move(students))
    {
        // The starting kind has to be set before the radio buttons are made, because each one is
        // checked by comparing its kind with this value.
        m_options.type = AttendanceCentreReport::daily;
        m_options.date = date;
        setObjectName(QStringLiteral("pdfCentreDialog"));
        setLayoutDirection(Qt::RightToLeft);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(SeftaAttendancePalette::sheetGround));
        setPalette(pal);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(20, 18, 20, 14);
        outer->addWidget(bold(QStringLiteral("خيارات تصدير PDF"), SeftaTextSize::emphasis));
        auto *content = new QWidget;
        m_col = new QVBoxLayout(content);
        m_col->setContentsMargins(0, 0, 0, 0);
        // Each entry holds the report type, the title and the hint. The type is used three times:
        // for the object name, for the initial check mark and as the argument to chooseKind.
        const QList<std::array<QString, 3>> kinds{
            {AttendanceCentreReport::daily, QStringLiteral("1- سجل الحضور ليوم معين"), QStringLiteral("اختيار التاريخ والصف والشعبة")},
            {AttendanceCentreReport::classSummary, QStringLiteral("2- سجل الحضور العام لصف وشعبة"), QStringLiteral("مجموع الحضور والغياب والإجازات")},
            {AttendanceCentreReport::allSummary, QStringLiteral("3- السجل العام لكل الصفوف والشعب"), QStringLiteral("إظهار جميع الصفوف والشعب")}};
        auto *group = new QButtonGroup(this);
        for (const auto &k : kinds) {
            auto *radio = new QRadioButton(k[1] + QStringLiteral("\n") + k[2]);
            radio->setObjectName(QStringLiteral("kind_") + k[0]);
            // Checked before toggled is connected, so the initial selection does not call
            // chooseKind, and through it rebuild, while the combos are still null.
            radio->setChecked(k[0] == m_options.type);
            group->addButton(radio);
            const QString kind = k[0];
            // Changing the selection makes toggled fire twice, once for the button switched off
            // and once for the one switched on. Only the latter counts, so the form is rebuilt
            // once.
            QObject::connect(radio, &QRadioButton::toggled, this, [this, kind](bool on) {
                if (on)
                    chooseKind(kind);
            });
            m_col->addWidget(radio);
        }
        auto *form = new QFormLayout;
        m_school = new QComboBox;
        m_school->setObjectName(QStringLiteral("pdfSchool"));
        m_grade = new QComboBox;
        m_grade->setObjectName(QStringLiteral("pdfGrade"));
        m_section = new QComboBox;
        m_section->setObjectName(QStringLiteral("pdfSection"));
        m_date = new QDateEdit(date);
        m_date->setObjectName(QStringLiteral("pdfDate"));
        m_date->setCalendarPopup(true);
        m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        m_date->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
        m_schoolHeader = new QLineEdit;
        m_schoolHeader->setObjectName(QStringLiteral("schoolHeader"));
        m_schoolHeader->setPlaceholderText(QStringLiteral("مثال: الثانوية الأهلية للبنين"));
        m_classHeader = new QLineEdit;
        m_classHeader->setObjectName(QStringLiteral("classHeader"));
        m_classHeader->setPlaceholderText(QStringLiteral("مثال: الرابع الأدبي - أ"));
        form->addRow(QStringLiteral("اختيار المدرسة"), m_school);
        m_gradeLabel = new QLabel(QStringLiteral("اختيار الصف"));
        m_sectionLabel = new QLabel(QStringLiteral("اختيار الشعبة"));
        m_dateLabel = new QLabel(QStringLiteral("تاريخ التقرير"));
        form->addRow(m_gradeLabel, m_grade);
        form->addRow(m_sectionLabel, m_section);
        form->addRow(m_dateLabel, m_date);
        form->addRow(QStringLiteral("اسم المدرسة الظاهر في PDF"), m_schoolHeader);
        form->addRow(QStringLiteral("الصف / الشعبة الظاهر في PDF"), m_classHeader);
        m_col->addLayout(form);
        outer->addWidget(scrolling(content), 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(QStringLiteral("إلغاء"));
        cancel->setObjectName(QStringLiteral("cancel"));
        m_confirm = new QPushButton(SeftaIcons::icon(SeftaIcon::Pdf, SeftaTheme::colorScheme().onPrimary), QStringLiteral("إنشاء PDF"));
        m_confirm->setObjectName(QStringLiteral("confirm"));
        m_confirm->setProperty("seftaVariant", QStringLiteral("filled"));
        buttons->addWidget(cancel);
        buttons->addWidget(m_confirm);
        outer->addLayout(buttons);
        m_cancel = cancel;

        // activated fires for a user's choice only, not when rebuild sets an index in code, so
        // refilling the combos cannot start another round of choices. Schools and sections carry
        // their key as item data; grades are identified by their text.
        QObject::connect(m_school, &QComboBox::activated, this, [this](int i) { chooseSchool(m_school->itemData(i).toString()); });
        QObject::connect(m_grade, &QComboBox::activated, this, [this](int i) { chooseGrade(m_grade->itemText(i)); });
        QObject::connect(m_section, &QComboBox::activated, this, [this](int i) { chooseSection(m_section->itemData(i).toString()); });
        QObject::connect(m_date, &QDateEdit::dateChanged, this, [this](QDate d) { m_options.date = d; });
        rebuild();
    }

    QPushButton *confirm() const { return m_confirm; }
    QPushButton *cancel() const { return m_cancel; }

    // The options, or the reason they are not complete yet.
    std::optional<AttendanceReportOptions> options(QString &refusal)
    {
        // The two headings are read only now, so text typed by hand is what gets printed. A later
        // choice of school, grade or section overwrites the matching heading again.
        m_options.schoolHeader = m_schoolHeader->text().trimmed();
        m_options.classHeader = m_classHeader->text().trimmed();
        // The report over all classes needs neither a school nor a grade, and leaving the school
        // out there means all of the page's schools. The other two kinds need both; the school is
        // asked for first because the grades depend on it.
        if (m_options.type != AttendanceCentreReport::allSummary && !m_options.schoolId) {
            refusal = QStringLiteral("اختر المدرسة أولاً");
            return std::nullopt;
        }
        if (m_options.type != AttendanceCentreReport::allSummary && !m_options.gradeName) {
            refusal = QStringLiteral("اختر الصف أولاً");
            return std::nullopt;
        }
        return m_options;
    }

    void chooseKind(const QString &kind)
    {
        m_options.type = kind;
        // This kind covers every grade and section, so a narrower choice made earlier is dropped.
        // The chosen school is kept, as the report can still be limited to one school.
        if (kind == AttendanceCentreReport::allSummary) {
            m_options.gradeName.reset();
            m_options.sectionKey = AttendanceSectionChoice::all;
            m_classHeader->setText(QStringLiteral("كل الصفوف والشعب"));
        }
        rebuild();
    }
    void chooseSchool(const QString &id)
    {
        // The empty id comes from the "all schools" entry, which rebuild adds only for the
        // all-classes report. It is stored as no school at all, which is what options, rebuild and
        // exportSelectedPdf test for.
        m_options.schoolId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        // Grade and section belong to the school chosen before, so both start again whenever the
        // school is picked.
        m_options.gradeName.reset();
        m_options.sectionKey = AttendanceSectionChoice::all;
        QString header = QStringLiteral("كل المدارس");
        for (const QJsonObject &s : m_schools)
            if (id.isEmpty() ? false : t(s, "_documentId") == id)
                header = t(s, "name");
        m_schoolHeader->setText(header);
        rebuild();
    }
    void chooseGrade(const QString &grade)
    {
        m_options.gradeName = grade;
        // A section key from the previous grade may not exist in the new one, so the choice goes
        // back to all sections.
        m_options.sectionKey = AttendanceSectionChoice::all;
        m_classHeader->setText(grade);
        rebuild();
    }
    void chooseSection(const QString &key)
    {
        m_options.sectionKey = key;
        QStringList parts;
        if (m_options.gradeName)
            parts << *m_options.gradeName;
        // Must be read before rebuild refills the combo. The heading joins grade and label: grade
        // "G" with section "A" gives "G - A", while the all-sections choice gives just "G".
        const QString label = m_section->currentText();
        if (!label.isEmpty() && key != AttendanceSectionChoice::all)
            parts << label;
        m_classHeader->setText(parts.join(QStringLiteral(" - ")));
        rebuild();
    }

private:
    // Brings the form in line with m_options, working downwards: the school limits the students,
    // they give the grades, and the grade gives the sections. Choices that no longer exist are
    // removed from m_options first; only then are the combos refilled, so what is shown and what
    // options returns stay the same.
    void rebuild()
    {
        const bool all = m_options.type == AttendanceCentreReport::allSummary;
        QList<QJsonObject> schoolStudents, gradeStudents;
        // Without a chosen school all students pass, so the grades of every school are gathered.
        for (const QJsonObject &s : m_students)
            if (!m_options.schoolId || t(s, "schoolId") == *m_options.schoolId)
                schoolStudents.append(s);
        QStringList grades;
        for (const QJsonObject &s : schoolStudents) {
            // Trimmed here and in the grade filter below, so "A" and "A " form one entry and
            // choosing it finds the students of both spellings.
            const QString g = t(s, "gradeName").trimmed();
            if (!g.isEmpty() && !grades.contains(g))
                grades.append(g);
        }
        std::sort(grades.begin(), grades.end());
        if (m_options.gradeName && !grades.contains(*m_options.gradeName)) {
            m_options.gradeName.reset();
            m_options.sectionKey = AttendanceSectionChoice::all;
        }
        for (const QJsonObject &s : schoolStudents)
            if (!m_options.gradeName || t(s, "gradeName").trimmed() == *m_options.gradeName)
                gradeStudents.append(s);
        // With no grade chosen, gradeStudents equals schoolStudents, so the sections offered are
        // those of all grades in the selection.
        const QList<QPair<QString, QString>> sections = AttendanceSectionChoice::reportChoices(gradeStudents);
        bool known = false;
        for (const auto &c : sections)
            known = known || c.first == m_options.sectionKey;
        if (!known)
            m_options.sectionKey = AttendanceSectionChoice::all;
        {
            // The blocker silences the combo while it is cleared and filled, and ends with the
            // enclosing braces. Each combo has its own block for that reason.
            const QSignalBlocker b(m_school);
            m_school->clear();
            if (all)
                m_school->addItem(QStringLiteral("كل المدارس"), QString());
            for (const QJsonObject &s : m_schools)
                m_school->addItem(t(s, "name"), t(s, "_documentId"));
            // With no school chosen this selects the "all schools" entry when it is present. For
            // the other kinds nothing matches, and findData's -1 leaves the combo blank, which
            // shows that a school still has to be picked.
            m_school->setCurrentIndex(m_school->findData(m_options.schoolId.value_or(QString())));
        }
        {
            const QSignalBlocker b(m_grade);
            m_grade->clear();
            m_grade->addItems(grades);
            // Filling an empty combo makes Qt select its first item. The explicit -1 undoes that;
            // otherwise a grade would appear chosen while m_options holds none and the confirm
            // button refuses.
            m_grade->setCurrentIndex(m_options.gradeName ? m_grade->findText(*m_options.gradeName) : -1);
        }
        {
            const QSignalBlocker b(m_section);
            m_section->clear();
            for (const auto &c : sections)
                m_section->addItem(c.second, c.first);
            m_section->setCurrentIndex(m_section->findData(m_options.sectionKey));
        }
        // The labels are hidden together with their fields, since a form row's label does not
        // disappear with its field. The casts give the list a single element type.
        for (QWidget *w : {static_cast<QWidget *>(m_grade), static_cast<QWidget *>(m_section), static_cast<QWidget *>(m_gradeLabel),
                           static_cast<QWidget *>(m_sectionLabel)})
            w->setVisible(!all);
        // Only the daily report is tied to one date; the two summaries read their records without
        // one.
        m_date->setVisible(m_options.type == AttendanceCentreReport::daily);
        m_dateLabel->setVisible(m_options.type == AttendanceCentreReport::daily);
    }

    QList<QJsonObject> m_schools, m_students;
    AttendanceReportOptions m_options;
    QVBoxLayout *m_col = nullptr;
    QComboBox *m_school = nullptr, *m_grade = nullptr, *m_section = nullptr;
    QLabel *m_gradeLabel = nullptr, *m_sectionLabel = nullptr, *m_dateLabel = nullptr;
    QDateEdit *m_date = nullptr;
    QLineEdit *m_schoolHeader = nullptr, *m_classHeader = nullptr;
    QPushButton *m_confirm = nullptr, *m_cancel = nullptr;
};

} // namespace

QCoro::Task<> ManagerGeneralAttendancePage::showPdfCenter()
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    // The flag is only tested here and must not be raised: exportSelectedPdf, called at the end,
    // returns at once when it finds it set.
    if (m_pdfBusy)
        co_return;
    std::optional<AttendanceReportOptions> chosen;
    try {
        SeftaDocumentQuery q;
        q.documentIds = m_state.schoolIds;
        QList<QJsonObject> schools = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), q);
        const QList<QJsonObject> students = co_await AttendanceReads::students(m_state.schoolIds);
        if (!self)
            co_return;
        // The query already asks for the page's school ids only; this applies the page's own rule
        // to the answer as well, so the dialog lists no school that schoolAllowed rejects.
        QList<QJsonObject> allowed;
        for (const QJsonObject &s : schools)
            if (m_state.schoolAllowed(t(s, "_documentId")))
                allowed.append(s);
        // The stable sort keeps schools with equal names in the order they were read.
        std::stable_sort(allowed.begin(), allowed.end(), [](const QJsonObject &a, const QJsonObject &b) { return t(a, "name") < t(b, "name"); });
        auto *dialog = new PdfCentreDialog(allowed, students, QDate::fromString(m_state.dateKey, QStringLiteral("yyyy-MM-dd")));
        auto *modal = new SeftaModal(dialog);
        // A click beside the dialog does not close it, so the choices and typed headings are not
        // lost by accident.
        modal->setDismissOnOutsideTap(false);
        modal->setMaximumContentWidth(560);
        // Shared between this coroutine and the click handler, which belongs to the modal. Either
        // may outlast the other, so neither can hold a plain reference to the result.
        auto answer = std::make_shared<std::optional<AttendanceReportOptions>>();
        connect(dialog->cancel(), &QPushButton::clicked, modal, [modal] { modal->done(); });
        connect(dialog->confirm(), &QPushButton::clicked, modal, [this, self, modal, dialog, answer] {
            QString refusal;
            *answer = dialog->options(refusal);
            // Incomplete options leave the dialog open with the reason shown on the page, so the
            // user can complete them and confirm again.
            if (!*answer) {
                if (self)
                    show(refusal);
                return;
            }
            modal->done(true);
        });
        SeftaModal::open(this, modal);
        const QVariant closed = co_await modal->waitForResult();
        // Confirming closes with a value, cancelling without one. Testing the result rather than
        // the stored answer makes the export depend on how the dialog was closed.
        if (closed.isValid())
            chosen = *answer;
    } catch (...) {
        if (self)
            show(QStringLiteral("تعذر فتح خيارات PDF: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (self && chosen)
        co_await exportSelectedPdf(*chosen);
}

// Takes the options by value: they must survive the waits, and the date may be filled in below
// without changing the caller's copy.
QCoro::Task<> ManagerGeneralAttendancePage::exportSelectedPdf(AttendanceReportOptions options)
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    if (m_pdfBusy)
        co_return;
    m_pdfBusy = true;
    updateBusyButtons();
    // Callers may leave the date unset; the page's current day then takes its place, before the
    // date is used for the read, the collecting and the file name.
    if (!options.date.isValid())
        options.date = QDate::fromString(m_state.dateKey, QStringLiteral("yyyy-MM-dd"));
    try {
        // One chosen school narrows both reads to it; no school means all the schools of the page.
        const QStringList schools = options.schoolId ? QStringList{*options.schoolId} : m_state.schoolIds;
        const QList<QJsonObject> students = co_await AttendanceReads::students(schools);
        QList<QJsonObject> records;
        if (options.type == AttendanceCentreReport::daily)
            records = co_await AttendanceReads::dailyOfDay(schools, attendanceDayKey(options.date));
        else
            records = co_await AttendanceReads::dailyBetween(schools, QString(), QString());
        if (!self)
            co_return;
        // Collected here, while the page is known to exist, because the school filter needs it.
        // The operation below then carries only the options and the finished data and does not
        // depend on the page.
        const AttendanceCentreReport::Data data = AttendanceCentreReport::collect(
            options, students, records, [this](const QString &id) { return m_state.schoolAllowed(id); });
        SeftaPdfOutput::LayoutOperation op = [options, data](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> {
            co_return AttendanceCentreReport::build(options, data);
        };
        co_await SeftaPdfOutput::layoutPdf(AttendanceCentreReport::fileName(options), std::move(op));
    } catch (...) {
        // A PDF that cannot be made is reported; the page and the program go on.
        if (self)
            show(QStringLiteral("فشل إنشاء ملف PDF: ") + seftaErrorMessage(std::current_exception()));
    }
    // Lowers the flag after success and failure alike, so the next export can start. It is skipped
    // only when the page has been destroyed.
    if (self) {
        m_pdfBusy = false;
        updateBusyButtons();
    }
}
