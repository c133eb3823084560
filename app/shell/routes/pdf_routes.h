#pragma once

#include "platform/sefta_pdf_page_format.h"
#include "shell/sefta_routes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The PDF screens: the preview every document opens in, the school templates, the reports and the manager's centre.
namespace SeftaPdfRoutes {

struct PreviewArgs
{
    QByteArray bytes;
    QString fileName;
    QString title;
};

struct SchoolArgs
{
    QString schoolId;
    QString schoolName;
};

// The marks-sheet page of a section's subject (the students, the section, the subject).
struct ReportsArgs
{
    QList<QJsonObject> students;
    QString sectionId;
    QString subjectId;
    QString subjectName;
};

inline const SeftaPageRoute<PreviewArgs> preview{"pdf.preview"};
inline const SeftaPageRoute<> templates{"pdf.templates"};
inline const SeftaPageRoute<ReportsArgs> reports{"pdf.reports"};
inline const SeftaPageRoute<SchoolArgs> officialLetter{"pdf.officialLetter"};
inline const SeftaPageRoute<SchoolArgs> managerCenter{"pdf.managerCenter"};
// The general grade register of a school's sections (registered by the marks area) and the result cards of a school
// (registered by the results area); the result-card template with the school settings.
inline const SeftaPageRoute<SchoolArgs> gradeRegister{"marks.gradeRegister"};
inline const SeftaPageRoute<SchoolArgs> studentResults{"marks.studentResults"};
inline const SeftaPageRoute<SchoolArgs> resultTemplate{"schoolSettings.resultTemplate"};

} // namespace SeftaPdfRoutes
