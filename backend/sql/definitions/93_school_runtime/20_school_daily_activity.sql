-- A school's day of teachers for the school tools of its managers, monitors and exam committees (and the system
-- administrator): every teacher with lessons in the school's weekly timetable on that weekday, with the number of
-- lessons, what the teacher sent that day and the day's attendance record.
--
-- Which teachers: the timetable rows (collection schedules) of the school whose dayName is the weekday of p_date,
-- by their trimmed teacherId (ownerId when the row has none). The teacher's name is the account's fullName or name,
-- else the row's teacherName, else "مدرس".
-- What was sent: the teacher's lesson records of the school (lesson_plans by ownerId, else teacherId; lesson_media
-- by teacherId, else ownerId) whose creation time (createdAt, else the row's own) falls on p_date in the schools'
-- local time (sefta_private.school_runtime_zone()), not refused and not waiting for approval:
--   sentPreparation: a preparation; sentQuiz: a quiz notice; sentNotice: an exam notice; sentDocumentation: a
--   documentation record; sentActivity: any of them. preparationCount counts the day's preparation records.
-- attendance: the teacher's ostrel_teacher_attendance record of that day (notes, checkInAt, checkOutAt), {} when
-- there is none.

CREATE OR REPLACE FUNCTION sefta_private.school_activity_day_name(p_day date) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT (ARRAY['الاثنين', 'الثلاثاء', 'الأربعاء', 'الخميس', 'الجمعة', 'السبت', 'الأحد'])[extract(isodow FROM p_day)::integer]
$$;

-- The local day (schools' zone) of a lesson record: its createdAt text when it is a moment, else the row's creation.
CREATE OR REPLACE FUNCTION sefta_private.school_activity_record_day(p_data jsonb, p_created timestamptz, p_zone text)
RETURNS date LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT (coalesce(sefta_private.runtime_moment_of(p_data -> 'createdAt'), p_created) AT TIME ZONE p_zone)::date
$$;

CREATE OR REPLACE FUNCTION public.sefta_school_daily_activity_v2(p_school_id text, p_date text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_day date;
  v_zone text := sefta_private.school_runtime_zone();
BEGIN
  IF NOT sefta_private.runtime_school_id_ok(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لم تُحدد المدرسة';
  END IF;
  IF sefta_private.runtime_settings_writer_role(v_school) IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية عرض نشاط مدرسي هذه المدرسة';
  END IF;
  v_day := sefta_private.staff_day(p_date);
  IF v_day IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'التاريخ غير صالح';
  END IF;

  RETURN coalesce((
    WITH lessons AS (
      SELECT sefta_private.trim_ws(CASE WHEN s.data ? 'teacherId' THEN s.data ->> 'teacherId' ELSE s.data ->> 'ownerId' END) AS teacher_id,
             s.data ->> 'teacherName' AS row_name
        FROM public.sefta_documents s
       WHERE s.collection_path = 'schedules'
         AND s.data @> jsonb_build_object('schoolId', v_school)
         AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
         AND s.data ->> 'dayName' = sefta_private.school_activity_day_name(v_day)
    ), teachers AS (
      SELECT l.teacher_id, count(*) AS lesson_count, max(l.row_name) AS row_name
        FROM lessons l WHERE coalesce(l.teacher_id, '') <> ''
       GROUP BY l.teacher_id
    ), sent AS (
      SELECT sefta_private.trim_ws(CASE WHEN p.collection_path = 'lesson_plans'
                                        THEN coalesce(p.data ->> 'ownerId', p.data ->> 'teacherId')
                                        ELSE coalesce(p.data ->> 'teacherId', p.data ->> 'ownerId') END) AS teacher_id,
             CASE WHEN p.collection_path = 'lesson_media' THEN 'documentation' ELSE coalesce(p.data ->> 'entryType', 'preparation') END AS kind
        FROM public.sefta_documents p
       WHERE p.collection_path IN ('lesson_plans', 'lesson_media')
         AND p.data @> jsonb_build_object('schoolId', v_school)
         AND coalesce(p.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
         AND coalesce(p.data ->> 'approvalStatus', '') NOT IN ('pending', 'rejected')
         AND sefta_private.school_activity_record_day(p.data, p.created_at, v_zone) = v_day
    ), counted AS (
      SELECT t.teacher_id, t.lesson_count, t.row_name,
             count(*) FILTER (WHERE x.kind = 'preparation') AS preparations,
             count(*) FILTER (WHERE x.kind = 'quiz') AS quizzes,
             count(*) FILTER (WHERE x.kind IN ('exam', 'notice', 'examNotice')) AS notices,
             count(*) FILTER (WHERE x.kind = 'documentation') AS documentation
        FROM teachers t LEFT JOIN sent x ON x.teacher_id = t.teacher_id
       GROUP BY t.teacher_id, t.lesson_count, t.row_name
    )
    SELECT jsonb_agg(jsonb_build_object(
             'teacherId', c.teacher_id,
             'teacherName', coalesce(nullif(u.data ->> 'fullName', ''), nullif(u.data ->> 'name', ''), nullif(c.row_name, ''), 'مدرس'),
             'scheduledLessons', c.lesson_count,
             'preparationCount', c.preparations,
             'sentPreparation', c.preparations > 0,
             'sentQuiz', c.quizzes > 0,
             'sentNotice', c.notices > 0,
             'sentDocumentation', c.documentation > 0,
             'sentActivity', c.preparations + c.quizzes + c.notices + c.documentation > 0,
             'attendance', coalesce((
               SELECT jsonb_strip_nulls(jsonb_build_object('notes', a.data -> 'notes', 'checkInAt', nullif(a.data -> 'checkInAt', '""'::jsonb),
                                                           'checkOutAt', nullif(a.data -> 'checkOutAt', '""'::jsonb)))
                 FROM public.sefta_documents a
                WHERE a.path = 'ostrel_teacher_attendance/' || sefta_private.staff_attendance_id(v_school, c.teacher_id, p_date)
                  AND coalesce(a.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb), '{}'::jsonb))
           ORDER BY coalesce(nullif(u.data ->> 'fullName', ''), nullif(u.data ->> 'name', ''), c.row_name, ''), c.teacher_id)
      FROM counted c
      LEFT JOIN public.sefta_documents u ON u.path = 'users/' || c.teacher_id
                                         AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb), '[]'::jsonb);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.school_activity_day_name(date),
  sefta_private.school_activity_record_day(jsonb, timestamptz, text) FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_school_daily_activity_v2(text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_school_daily_activity_v2(text, text) TO authenticated, service_role;
