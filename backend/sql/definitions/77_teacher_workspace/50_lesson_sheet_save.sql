-- The save of a teacher's lesson attendance sheet: one call per save, whatever the number of students.
--
-- p_section_id: the subject section the sheet files its records under (subjectSectionId); p_day: the sheet's day.
-- p_entries: [{id, data, read}], one per student whose entry the sheet changed since it read the day: the lesson
--            record's id and the whole record as the sheet writes it, and the entry it read for that same id
--            ({status, prepared}; null or absent: the sheet found no record of that id).
-- Runs as the caller (SECURITY INVOKER): every record is written by one INSERT … ON CONFLICT, so the lesson rules of
-- the teacher's workspace (only the teacher whose uid the id carries, for a section of theirs and a student they teach,
-- the three statuses, the creation stamps kept from the stored record) and the attendance guard judge each record
-- exactly as they judge a direct write. Any refusal undoes the whole save.
-- Under a lock per teacher, section and day (two windows of one lesson save one after the other), each entry is
-- judged by sefta_private.read_copy_patch on its status and preparation mark:
--   - an entry already stored as sent is left out (a retry or a double click writes nothing twice);
--   - an entry whose stored status or mark is no longer the one read refuses the whole save (40001,
--     "تغيّر سجل الحضور منذ فتحه، أعد التحميل", the record id in DETAIL): another window changed it meanwhile;
--   - the records of students not sent are never touched.
-- Answers {written: number of records written}.
CREATE OR REPLACE FUNCTION public.sefta_lesson_attendance_save_v1(p_section_id text, p_day text, p_entries jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY INVOKER SET search_path = '' AS $$
DECLARE
  v_uid text := coalesce(auth.uid()::text, '');
  v_section text := coalesce(p_section_id, '');
  v_day text := coalesce(p_day, '');
  v_prefix text;
  v_entry jsonb;
  v_id text;
  v_data jsonb;
  v_stored jsonb;
  v_sent jsonb;
  v_patch jsonb;
  v_due jsonb := '[]'::jsonb;
  v_written int := 0;
  v_read_keys text[] := ARRAY['_documentId', '_collectionPath', '_path', '_createdAt', '_updatedAt'];
BEGIN
  IF v_uid = '' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تسجيل هذا الحضور';
  END IF;
  v_prefix := 'lesson_' || v_uid || '_';
  IF v_section = '' OR strpos(v_section, '/') > 0 OR v_day !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
     OR jsonb_typeof(coalesce(p_entries, 'null'::jsonb)) <> 'array' OR jsonb_array_length(p_entries) > 2000
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(p_entries) AS e(value)
                 WHERE jsonb_typeof(e.value) <> 'object'
                    OR jsonb_typeof(e.value -> 'id') IS DISTINCT FROM 'string'
                    OR strpos(e.value ->> 'id', '/') > 0
                    OR NOT starts_with(e.value ->> 'id', v_prefix)
                    OR jsonb_typeof(e.value -> 'data') IS DISTINCT FROM 'object'
                    OR e.value #>> '{data,subjectSectionId}' IS DISTINCT FROM v_section
                    OR e.value #>> '{data,date}' IS DISTINCT FROM v_day
                    OR e.value #>> '{data,attendanceType}' IS DISTINCT FROM 'lesson'
                    OR jsonb_typeof(e.value #> '{data,status}') IS DISTINCT FROM 'string'
                    OR coalesce(jsonb_typeof(e.value #> '{data,prepared}'), 'boolean') <> 'boolean'
                    OR coalesce(jsonb_typeof(e.value -> 'read'), 'null') NOT IN ('null', 'object'))
     OR (SELECT count(DISTINCT e.value ->> 'id') FROM jsonb_array_elements(p_entries) AS e(value))
        <> jsonb_array_length(p_entries) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'سجل حضور الحصة غير صالح';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('attendance/lesson/' || v_uid || '/' || v_section || '/' || v_day, 0));

  FOR v_entry IN SELECT e.value FROM jsonb_array_elements(p_entries) WITH ORDINALITY AS e(value, ord) ORDER BY e.ord LOOP
    v_id := v_entry ->> 'id';
    v_data := (v_entry -> 'data') - v_read_keys;
    v_stored := '{}'::jsonb;
    SELECT jsonb_strip_nulls(jsonb_build_object('status', d.data -> 'status', 'prepared', d.data -> 'prepared'))
      INTO v_stored
      FROM public.sefta_documents d
     WHERE d.path = 'attendance/' || v_id AND jsonb_typeof(d.data) = 'object'
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND sefta_private.is_lesson_record(d.data);
    v_sent := jsonb_build_object('status', v_data -> 'status', 'prepared', coalesce(v_data -> 'prepared', 'null'::jsonb));
    v_patch := sefta_private.read_copy_patch(coalesce(v_stored, '{}'::jsonb), v_sent,
                 CASE WHEN jsonb_typeof(v_entry -> 'read') = 'object'
                      THEN jsonb_build_object('status', v_entry #> '{read,status}', 'prepared', v_entry #> '{read,prepared}')
                      ELSE '{}'::jsonb END,
                 'تغيّر سجل الحضور منذ فتحه، أعد التحميل');
    CONTINUE WHEN v_patch = '{}'::jsonb;
    v_due := v_due || jsonb_build_array(jsonb_build_object('id', v_id, 'data', v_data));
  END LOOP;

  -- The records are written once every entry was judged, so a stale one leaves every record as it was.
  WITH written AS (
    INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
    SELECT 'attendance/' || (w.value ->> 'id'), 'attendance', w.value ->> 'id', w.value -> 'data', clock_timestamp()
      FROM jsonb_array_elements(v_due) AS w(value)
    ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at
    RETURNING 1
  )
  SELECT count(*) INTO v_written FROM written;
  RETURN jsonb_build_object('written', v_written);
END
$$;

-- The judging helper is a pure function of its arguments; this save runs as the caller and calls it.
GRANT EXECUTE ON FUNCTION sefta_private.read_copy_patch(jsonb, jsonb, jsonb, text) TO authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_lesson_attendance_save_v1(text, text, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_lesson_attendance_save_v1(text, text, jsonb) TO authenticated;
