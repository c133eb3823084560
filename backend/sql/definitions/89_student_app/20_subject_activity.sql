-- A student's record per subject as the teachers keep it in their lesson sheets: how often the student came prepared
-- or unprepared, the attendance counts, and the latest 20 recorded days of each subject (newest first).
--
-- Served to the student themselves and to the system administrator and the leadership of the student's school
-- (managers, monitors, owners and founders); read on the server from the lesson records only.

CREATE OR REPLACE FUNCTION public.sefta_student_subject_activity_v1(p_student_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text;
  v_result jsonb;
BEGIN
  IF NOT sefta_private.caller_is_active() OR sefta_private.caller_is_hidden_student() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية عرض نشاط هذا الطالب';
  END IF;
  IF p_student_id IS NULL OR sefta_private.trim_ws(p_student_id) = '' THEN
    RETURN '[]'::jsonb;
  END IF;
  SELECT d.data ->> 'schoolId' INTO v_school
    FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = p_student_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  -- Each test is made true or false (a null would let the caller through).
  IF NOT (sefta_private.is_super_admin()
          OR coalesce(sefta_private.caller_student_id() = p_student_id, false)
          OR coalesce(v_school IS NOT NULL
                      AND sefta_private.caller_role() IN ('manager', 'monitor', 'investor', 'founder')
                      AND v_school = ANY (sefta_private.caller_school_ids()), false)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية عرض نشاط هذا الطالب';
  END IF;

  WITH lessons AS (
    SELECT sefta_private.trim_ws(coalesce(d.data ->> 'subjectName', '')) AS subject,
           coalesce(d.data ->> 'date', '') AS day,
           coalesce(d.data ->> 'status', '') AS status,
           d.data -> 'prepared' AS prepared,
           d.created_at
      FROM public.sefta_documents d
     WHERE d.collection_path = 'attendance'
       -- The stored student column holds the same id (the containment implies it): the student index finds the
       -- rows, as the containment index leaves attendance out (migration 0637).
       AND d.student_id = p_student_id
       AND d.data @> jsonb_build_object('studentId', p_student_id, 'attendanceType', 'lesson')
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
  ), ranked AS (
    SELECT l.*, row_number() OVER (PARTITION BY l.subject ORDER BY l.day DESC, l.created_at DESC) AS n
      FROM lessons l
     WHERE l.subject <> ''
  ), per_subject AS (
    SELECT r.subject,
           count(*) FILTER (WHERE r.prepared = 'true'::jsonb) AS prepared,
           count(*) FILTER (WHERE r.prepared = 'false'::jsonb) AS unprepared,
           count(*) FILTER (WHERE r.status = 'حاضر') AS present,
           count(*) FILTER (WHERE r.status = 'غائب') AS absent,
           count(*) FILTER (WHERE r.status IN ('مجاز', 'بعذر')) AS excused,
           coalesce(jsonb_agg(jsonb_strip_nulls(jsonb_build_object(
                      'date', r.day, 'status', r.status,
                      'prepared', CASE WHEN jsonb_typeof(r.prepared) = 'boolean' THEN r.prepared END))
                    ORDER BY r.day DESC, r.created_at DESC) FILTER (WHERE r.n <= 20), '[]'::jsonb) AS records
      FROM ranked r
     GROUP BY r.subject
  )
  SELECT coalesce(jsonb_agg(jsonb_build_object('subject', p.subject, 'prepared', p.prepared, 'unprepared', p.unprepared,
                                               'present', p.present, 'absent', p.absent, 'excused', p.excused,
                                               'records', p.records)
                            ORDER BY p.subject), '[]'::jsonb)
    INTO v_result
    FROM per_subject p;
  RETURN v_result;
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_student_subject_activity_v1(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_student_subject_activity_v1(text) TO authenticated;
