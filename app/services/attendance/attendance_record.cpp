#include "services/attendance/attendance_record.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "services/attendance/attendance_records.h"

namespace {

QString attendanceField(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

} // namespace

AttendanceRecord AttendanceRecord::fromJson(const QJsonObject &document)
{
    AttendanceRecord r;
    r.m_data = document;
    r.m_id = attendanceField(document, "_documentId");
    r.m_studentId = attendanceField(document, "studentId");
    r.m_studentName = attendanceField(document, "studentName");
    r.m_schoolId = attendanceField(document, "schoolId");
    r.m_schoolName = attendanceField(document, "schoolName");
    r.m_gradeName = attendanceField(document, "gradeName");
    r.m_sectionId = attendanceField(document, "sectionId");
    r.m_sectionName = attendanceField(document, "sectionName");
    r.m_lessonTitle = attendanceField(document, "lessonTitle");
    r.m_date = attendanceField(document, "date");
    r.m_status = attendanceField(document, "status");
    r.m_statusIsText = document.value(QLatin1String("status")).isString();
    r.m_type = attendanceField(document, "attendanceType");
    r.m_source = attendanceField(document, "source");
    const QString at = document.contains(QLatin1String("updatedAt")) ? attendanceField(document, "updatedAt")
                                                                     : attendanceField(document, "createdAt");
    r.m_written = iso::parseMicros(at);
    return r;
}

bool AttendanceRecord::isDaily() const
{
    return m_type == AttendanceWords::dailyType;
}

bool AttendanceRecord::isManagerDaily() const
{
    return isDaily() && m_source == AttendanceWords::managerSource;
}

QString AttendanceRecord::shownStatus() const
{
    return m_status == AttendanceWords::withExcuse ? AttendanceWords::excused : m_status;
}
