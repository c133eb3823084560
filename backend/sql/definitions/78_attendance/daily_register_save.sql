-- The save of the manager's daily register: one call per save, whatever the number of students.
--
-- p_entries: [{studentId, status, read}], one per listed student: the status the page shows and the status it read
--            when the day opened (null or absent: the page found no record of the student that day).
-- Under a lock per school and day (saves of one register's day run one after the other):
--   - every student must be a live students record of the school, else nothing is written and the save is refused
--     (40001, the student named): the list was read before the student left the school or was deleted;
--   - a student whose status the page changed (status differs from read) must still hold the read status (no record
--     when none was read), else another person changed it meanwhile and the whole save is refused (40001,
--     "تغيّر سجل الغياب منذ فتحه، أعد التحميل"), so a save made on an old copy never undoes someone else's change;
--   - a student the page left alone keeps what is stored: a record another person wrote meanwhile stays as it is;
--     a record of the same status that misses the excuse policy's stamp gets it;
--   - a written record takes the student's name, grade and section from the students record, the school's name
--     from its schools record, updatedBy from the session; the keys of the stored record that the save does not
--     set stay;
--   - a student now absent or on leave whose stored status was another is pushed once: the claim of the student
--     and day (sefta_private.attendance_push_claims) is granted once per status, freed when the status changes.
-- Answers {written, absent: [student ids to push], excused: [student ids to push]}. For the school's active
-- managers (and the administrator) only.
-- A stored value as the records take it: a string, number or boolean as its text, anything else empty. Plain SQL,
-- every name qualified: inlined into the save's statement rather than called five times for each student.
CREATE OR REPLACE FUNCTION sefta_private.attendance_value_text(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT CASE WHEN pg_catalog.jsonb_typeof(p_value) IN ('string', 'number', 'boolean')
              THEN p_value OPERATOR(pg_catalog.#>>) '{}'::text[] ELSE '' END
$$;

CREATE OR REPLACE FUNCTION public.sefta_daily_attendance_save_v1(p_school_id text, p_day text, p_entries jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_day text := coalesce(p_day, '');
  v_uid text := coalesce(auth.uid()::text, '');
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_school_name text;
  v_rows jsonb;
  v_problem record;
  v_written int := 0;
  v_absent jsonb;
  v_excused jsonb;
BEGIN
  PERFORM sefta_private.require_register_keeper(v_school);
  IF v_day !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
     OR jsonb_typeof(coalesce(p_entries, 'null'::jsonb)) <> 'array' OR jsonb_array_length(p_entries) > 5000
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(p_entries) AS e(value)
                 WHERE jsonb_typeof(e.value) <> 'object'
                    OR jsonb_typeof(e.value -> 'studentId') IS DISTINCT FROM 'string'
                    OR e.value ->> 'studentId' = '' OR strpos(e.value ->> 'studentId', '/') > 0
                    OR jsonb_typeof(e.value -> 'status') IS DISTINCT FROM 'string'
                    OR sefta_private.trim_ws(e.value ->> 'status') NOT IN ('', 'حاضر', 'غائب', 'مجاز', 'بعذر', 'متأخر')
                    OR coalesce(jsonb_typeof(e.value -> 'read'), 'null') NOT IN ('null', 'string'))
     OR (SELECT count(DISTINCT e.value ->> 'studentId') FROM jsonb_array_elements(p_entries) AS e(value))
        <> jsonb_array_length(p_entries) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الحضور غير صالحة';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('attendance/' || v_school || '/' || v_day, 0));

  -- One row per entry, read once: the student's fields a record takes, the stored record's status and stamp.
  SELECT coalesce(jsonb_agg(jsonb_build_object(
           'student_id', e.value ->> 'studentId',
           'status', sefta_private.trim_ws(e.value ->> 'status'),
           'read_status', e.value ->> 'read',
           'doc_id', 'daily_' || v_school || '_' || (e.value ->> 'studentId') || '_' || v_day,
           'in_school', s.path IS NOT NULL,
           'student', CASE WHEN s.path IS NULL THEN NULL ELSE jsonb_build_object(
                        'studentName', sefta_private.attendance_value_text(s.data -> 'fullName'),
                        'gradeId', sefta_private.attendance_value_text(s.data -> 'gradeId'),
                        'gradeName', sefta_private.trim_ws(sefta_private.attendance_value_text(s.data -> 'gradeName')),
                        'sectionId', sefta_private.attendance_value_text(s.data -> 'sectionId'),
                        'sectionName', sefta_private.attendance_value_text(s.data -> 'sectionName')) END,
           'stored_status', CASE WHEN jsonb_typeof(d.data -> 'status') = 'string'
                                  AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                                 THEN d.data ->> 'status' END,
           'stamped', d.data ->> 'administrativeExcusePolicy' IS NOT DISTINCT FROM 'ostrel_v1')), '[]'::jsonb)
    INTO v_rows
    FROM jsonb_array_elements(p_entries) AS e(value)
    LEFT JOIN public.sefta_documents s
      ON s.path = 'students/' || (e.value ->> 'studentId')
     AND s.data ->> 'schoolId' = v_school
     AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
    LEFT JOIN public.sefta_documents d
      ON d.path = 'attendance/daily_' || v_school || '_' || (e.value ->> 'studentId') || '_' || v_day;

  -- A student who is no longer the school's: the page acted on a row that is gone.
  SELECT r.student_id, g.data AS gone INTO v_problem FROM jsonb_to_recordset(v_rows) AS r(student_id text, in_school boolean)
    LEFT JOIN public.sefta_documents g ON g.path = 'students/' || r.student_id
   WHERE NOT r.in_school ORDER BY r.student_id LIMIT 1;
  IF FOUND THEN
    -- Named only while its record still lies in this school (deleted there); a student now of another school is
    -- not named to this one.
    RAISE EXCEPTION USING ERRCODE = '40001',
      MESSAGE = CASE WHEN v_problem.gone ->> 'schoolId' = v_school
                          AND sefta_private.attendance_value_text(v_problem.gone -> 'fullName') <> ''
                     THEN format('لم يعد الطالب "%s" من طلاب المدرسة (حُذف أو نُقل) منذ فتح السجل، أعد التحميل',
                                 sefta_private.attendance_value_text(v_problem.gone -> 'fullName'))
                     ELSE 'لم يعد أحد الطلاب من طلاب المدرسة (حُذف أو نُقل) منذ فتح السجل، أعد التحميل' END,
      DETAIL = v_problem.student_id;
  END IF;
  -- A status the page changed that another person changed first.
  SELECT r.student_id INTO v_problem
    FROM jsonb_to_recordset(v_rows) AS r(student_id text, status text, read_status text, stored_status text)
   WHERE r.status IS DISTINCT FROM r.read_status AND r.stored_status IS DISTINCT FROM r.read_status
   ORDER BY r.student_id LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تغيّر سجل الغياب منذ فتحه، أعد التحميل', DETAIL = v_problem.student_id;
  END IF;

  SELECT sefta_private.attendance_value_text(c.data -> 'name') INTO v_school_name
    FROM public.sefta_documents c WHERE c.path = 'schools/' || v_school;

  -- The records to write: every changed status, and an unchanged one stored alike that misses the stamp.
  WITH due AS (
    SELECT r.* FROM jsonb_to_recordset(v_rows)
             AS r(student_id text, status text, read_status text, doc_id text, student jsonb, stored_status text, stamped boolean)
     WHERE r.status IS DISTINCT FROM r.read_status OR (r.stored_status = r.status AND NOT r.stamped)
  ), written AS (
    INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
    SELECT 'attendance/' || due.doc_id, 'attendance', due.doc_id,
           due.student || jsonb_build_object(
             'studentId', due.student_id,
             'schoolId', v_school,
             'schoolName', coalesce(v_school_name, ''),
             'date', v_day,
             'status', due.status,
             'attendanceType', 'dailyGeneral',
             'source', 'manager',
             'updatedAt', v_now,
             'updatedBy', v_uid,
             'administrativeExcusePolicy', 'ostrel_v1'),
           clock_timestamp()
      FROM due
    ON CONFLICT (path) DO UPDATE
      SET data = CASE WHEN jsonb_typeof(d.data) = 'object' AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                      THEN d.data || EXCLUDED.data ELSE EXCLUDED.data END,
          updated_at = EXCLUDED.updated_at
    RETURNING 1
  )
  SELECT count(*) INTO v_written FROM written;

  -- The pushes: a claim whose status the student no longer holds is freed; each student now absent or on leave
  -- whose stored status was another is claimed, granted when no claim of it is kept yet.
  DELETE FROM sefta_private.attendance_push_claims c
   USING jsonb_to_recordset(v_rows) AS r(student_id text, status text, read_status text)
   WHERE c.school_id = v_school AND c.day = v_day AND c.student_id = r.student_id
     AND r.status IS DISTINCT FROM r.read_status AND c.status IS DISTINCT FROM r.status;
  WITH granted AS (
    INSERT INTO sefta_private.attendance_push_claims (school_id, day, student_id, status)
    SELECT v_school, v_day, r.student_id, r.status
      FROM jsonb_to_recordset(v_rows) AS r(student_id text, status text, read_status text)
     WHERE r.status IN ('غائب', 'مجاز') AND r.status IS DISTINCT FROM r.read_status
    ON CONFLICT (school_id, day, student_id) DO NOTHING
    RETURNING student_id, status
  )
  SELECT coalesce(jsonb_agg(g.student_id ORDER BY g.student_id) FILTER (WHERE g.status = 'غائب'), '[]'::jsonb),
         coalesce(jsonb_agg(g.student_id ORDER BY g.student_id) FILTER (WHERE g.status = 'مجاز'), '[]'::jsonb)
    INTO v_absent, v_excused FROM granted g;
  RETURN jsonb_build_object('written', v_written, 'absent', v_absent, 'excused', v_excused);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.attendance_value_text(jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.attendance_value_text(jsonb) TO service_role;
REVOKE EXECUTE ON FUNCTION public.sefta_daily_attendance_save_v1(text, text, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_daily_attendance_save_v1(text, text, jsonb) TO authenticated, service_role;
