-- The school's lesson times (student_schedule_settings/<school id>), saved by the lesson organizer of the timetable
-- page (sefta_lesson_times_save_v1). The organizer edits the whole `lessons` list, so the list is one unit: the
-- page sends the list it saves and the list it read (null when the school had none), and the save is judged like
-- every save of a record read earlier (10_documents/50_saves_of_a_read_copy.sql).
--
-- Who:      the school's managers and the system administrator, as the timetables' direct writes allow.
-- Lessons:  at most six maps {number 1-6, enabled true or false, startMinutes and endMinutes: null or a minute of
--           the day 0-1439}; anything else is refused ("تنظيم الدروس غير صالح").
-- Refused:  a list changed since it was read (40001 "تغيّر تنظيم الدروس منذ فتحه، أعد التحميل"), nothing stored.
-- Writes:   lessons, with schoolId, schoolName (the school's record, else what is stored), updatedAt and updatedBy
--           of the server; the document's other keys stay. A list already stored as sent is not written again.
-- Answers:  {written}.

CREATE OR REPLACE FUNCTION sefta_private.lesson_times_valid(p_lessons jsonb) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_entry jsonb;
  v_key text;
BEGIN
  IF p_lessons IS NULL OR jsonb_typeof(p_lessons) <> 'array' OR jsonb_array_length(p_lessons) > 6 THEN
    RETURN false;
  END IF;
  FOR v_entry IN SELECT e.value FROM jsonb_array_elements(p_lessons) AS e LOOP
    IF jsonb_typeof(v_entry) <> 'object' OR jsonb_typeof(v_entry -> 'enabled') IS DISTINCT FROM 'boolean'
       OR jsonb_typeof(v_entry -> 'number') IS DISTINCT FROM 'number'
       OR (v_entry ->> 'number')::numeric NOT IN (1, 2, 3, 4, 5, 6) THEN
      RETURN false;
    END IF;
    FOREACH v_key IN ARRAY ARRAY['startMinutes', 'endMinutes'] LOOP
      IF jsonb_typeof(v_entry -> v_key) = 'number' THEN
        IF (v_entry ->> v_key)::numeric NOT BETWEEN 0 AND 1439 OR (v_entry ->> v_key)::numeric % 1 <> 0 THEN
          RETURN false;
        END IF;
      ELSIF coalesce(jsonb_typeof(v_entry -> v_key), 'null') <> 'null' THEN
        RETURN false;
      END IF;
    END LOOP;
    IF EXISTS (SELECT 1 FROM jsonb_object_keys(v_entry) AS k WHERE k NOT IN ('number', 'enabled', 'startMinutes', 'endMinutes')) THEN
      RETURN false;
    END IF;
  END LOOP;
  RETURN true;
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_lesson_times_save_v1(p_school_id text, p_lessons jsonb, p_read jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_path text;
  v_stored jsonb;
  v_patch jsonb;
  v_name text;
BEGIN
  IF v_school = '' OR v_school <> sefta_private.trim_ws(v_school) OR strpos(v_school, '/') > 0 OR length(v_school) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لم تُحدد المدرسة';
  END IF;
  PERFORM sefta_private.require_timetable_writer(v_school);
  IF NOT sefta_private.lesson_times_valid(p_lessons) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تنظيم الدروس غير صالح';
  END IF;

  v_path := 'student_schedule_settings/' || v_school;
  -- The school may have no settings yet: a row lock alone would lock nothing.
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  IF v_stored IS NULL OR jsonb_typeof(v_stored) <> 'object' OR v_stored -> '_deleted' = 'true'::jsonb THEN
    v_stored := NULL;
  END IF;
  v_patch := sefta_private.read_copy_patch(coalesce(v_stored, '{}'::jsonb), jsonb_build_object('lessons', p_lessons),
                                           jsonb_build_object('lessons', coalesce(p_read, 'null'::jsonb)),
                                           'تغيّر تنظيم الدروس منذ فتحه، أعد التحميل');
  IF v_patch = '{}'::jsonb THEN
    RETURN jsonb_build_object('written', false);
  END IF;

  SELECT sefta_private.trim_ws(s.data ->> 'name') INTO v_name FROM public.sefta_documents s
   WHERE s.path = 'schools/' || v_school AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  v_patch := v_patch || jsonb_build_object(
    'schoolId', v_school,
    'schoolName', coalesce(nullif(v_name, ''), v_stored ->> 'schoolName', ''),
    'updatedAt', sefta_private.iso_utc_text(clock_timestamp()),
    'updatedBy', auth.uid()::text);
  INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
  VALUES (v_path, 'student_schedule_settings', v_school, v_patch, clock_timestamp())
  ON CONFLICT (path) DO UPDATE
    SET data = CASE WHEN v_stored IS NULL THEN EXCLUDED.data ELSE d.data || EXCLUDED.data END,
        updated_at = EXCLUDED.updated_at;
  RETURN jsonb_build_object('written', true);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.lesson_times_valid(jsonb) FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_lesson_times_save_v1(text, jsonb, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_lesson_times_save_v1(text, jsonb, jsonb) TO authenticated, service_role;
