-- The daily register's pushes are decided here, not by the page: a save reports the students it wrote (p_saved) and
-- those it found newly absent or on leave (p_pushes: [{studentId, status}]); under a lock per school and day, a
-- claim of a student whose stored status is no longer the one claimed is dropped (so a later absence that day is
-- pushed again), and each asked push is granted only when the stored daily record holds that status and no claim of
-- it is kept yet. Two saves at once (two managers, two windows, a retry) thus push each absence once. Answers the
-- granted student ids. For the school's active managers (and the administrator) only.
CREATE OR REPLACE FUNCTION public.sefta_attendance_push_claim_v1(p_school_id text, p_day text, p_saved jsonb, p_pushes jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_day text := coalesce(p_day, '');
  v_granted jsonb;
BEGIN
  PERFORM sefta_private.require_register_keeper(v_school);
  IF v_day !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
     OR jsonb_typeof(coalesce(p_saved, 'null'::jsonb)) <> 'array' OR jsonb_array_length(p_saved) > 5000
     OR jsonb_typeof(coalesce(p_pushes, 'null'::jsonb)) <> 'array' OR jsonb_array_length(p_pushes) > 5000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الحضور غير صالحة';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('attendance_push_claims/' || v_school || '/' || v_day, 0));

  DELETE FROM sefta_private.attendance_push_claims c
   USING (SELECT DISTINCT e.value AS student_id FROM jsonb_array_elements_text(p_saved) AS e(value)) s
   WHERE c.school_id = v_school AND c.day = v_day AND c.student_id = s.student_id
     AND c.status IS DISTINCT FROM (
       SELECT d.data ->> 'status' FROM public.sefta_documents d
        WHERE d.path = 'attendance/daily_' || v_school || '_' || s.student_id || '_' || v_day
          AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb);

  WITH asked AS (
    SELECT DISTINCT ON (p.value ->> 'studentId') p.value ->> 'studentId' AS student_id, p.value ->> 'status' AS status
      FROM jsonb_array_elements(p_pushes) AS p(value)
     WHERE jsonb_typeof(p.value) = 'object' AND coalesce(p.value ->> 'studentId', '') <> ''
  ), due AS (
    SELECT a.* FROM asked a
      JOIN public.sefta_documents d
        ON d.path = 'attendance/daily_' || v_school || '_' || a.student_id || '_' || v_day
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND d.data ->> 'status' = a.status
  ), granted AS (
    INSERT INTO sefta_private.attendance_push_claims (school_id, day, student_id, status)
    SELECT v_school, v_day, due.student_id, due.status FROM due
    ON CONFLICT (school_id, day, student_id) DO NOTHING
    RETURNING student_id
  )
  SELECT coalesce(jsonb_agg(g.student_id ORDER BY g.student_id), '[]'::jsonb) INTO v_granted FROM granted g;
  RETURN v_granted;
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_attendance_push_claim_v1(text, text, jsonb, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_attendance_push_claim_v1(text, text, jsonb, jsonb) TO authenticated, service_role;
