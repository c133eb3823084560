-- The question archive: past exam papers of the teachers' courses, one record per exam (school, teacher, subject,
-- grade, academic year and exam name) with its pages as image entries [{url, key, name, sizeBytes}]. The records are
-- rows of sefta_private.exam_question_archive (migration 0420), reached only through the three procedures below.
--
-- Who may do what (checked here, never by the program alone):
--   committee (active, role examCommittee): lists the records of its own schools (a requested school outside its
--     scope is left out); writes a record only for one of its schools and a teacher of that school, and rewrites or
--     deletes only records of its schools; the creator, the creation time and the school of a stored record stay.
-- Every other caller (teachers, managers, monitors, students, signed-out callers) is refused.

-- Refuses every caller but an active committee; answers its schools.
CREATE OR REPLACE FUNCTION sefta_private.archive_require_committee() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  PERFORM sefta_private.plan_require_committee(NULL);
  RETURN coalesce(sefta_private.caller_school_ids(), '{}');
END
$$;

-- The records of the requested schools that are the calling committee's: [{document_id, data}].
CREATE OR REPLACE FUNCTION public.sefta_exam_question_archive_list(p_school_ids jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_scope text[] := sefta_private.archive_require_committee();
  v_wanted text[] := sefta_private.json_text_list(coalesce(p_school_ids, '[]'::jsonb));
BEGIN
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object('document_id', a.document_id, 'data', a.data) ORDER BY a.created_at DESC, a.document_id)
      FROM sefta_private.exam_question_archive a
     WHERE a.school_id = ANY (v_wanted) AND a.school_id = ANY (v_scope)), '[]'::jsonb);
END
$$;

-- Writes a record under its id (a new one, or a rewrite of one of the committee's schools). The record must name
-- one of the committee's schools and, when it names a teacher, a teacher of that school; its pages must be objects
-- with an http(s) address. Keys beginning with "_" are dropped; createdByUid, createdByName and createdAt are the
-- server's (the caller's at creation, the stored ones afterwards) and updatedAt is the time of the write.
CREATE OR REPLACE FUNCTION public.sefta_exam_question_archive_write(p_document_id text, p_data jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_scope text[] := sefta_private.archive_require_committee();
  v_id text := coalesce(p_document_id, '');
  v_data jsonb;
  v_school text;
  v_teacher text;
  v_stored sefta_private.exam_question_archive%ROWTYPE;
  v_image jsonb;
  v_url text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF v_id !~ '^question_archive_[0-9]{1,20}_[0-9]{1,10}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف الأرشيف غير صالح';
  END IF;
  IF p_data IS NULL OR jsonb_typeof(p_data) <> 'object' OR octet_length(p_data::text) > 1048576 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الأرشيف غير صالحة';
  END IF;
  SELECT coalesce(jsonb_object_agg(e.key, e.value), '{}'::jsonb) INTO v_data
    FROM jsonb_each(p_data) AS e(key, value) WHERE left(e.key, 1) <> '_';
  v_school := sefta_private.plan_field(v_data, 'schoolId');
  IF v_school = '' OR NOT (v_school = ANY (v_scope)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه المدرسة خارج نطاق اللجنة';
  END IF;
  IF sefta_private.plan_field(v_data, 'academicYear') = '' OR sefta_private.plan_field(v_data, 'examLabel') = ''
     OR sefta_private.plan_field(v_data, 'subjectName') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الأرشيف غير مكتملة';
  END IF;
  v_teacher := sefta_private.plan_field(v_data, 'teacherUid');
  IF v_teacher <> '' AND NOT EXISTS (
       SELECT 1 FROM sefta_private.plan_school_teacher_rows(v_school) AS t
        WHERE coalesce(nullif(sefta_private.plan_field(t.data, 'uid'), ''), t.document_id) = v_teacher) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'المدرس ليس من مدرسي هذه المدرسة';
  END IF;
  IF jsonb_typeof(v_data -> 'images') <> 'array' OR jsonb_array_length(v_data -> 'images') > 300 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'صفحات الأسئلة غير صالحة';
  END IF;
  FOR v_image IN SELECT e.value FROM jsonb_array_elements(v_data -> 'images') AS e(value) LOOP
    v_url := CASE WHEN jsonb_typeof(v_image) = 'object' AND jsonb_typeof(v_image -> 'url') = 'string' THEN v_image ->> 'url' END;
    IF v_url IS NULL OR v_url !~* '^https?://[^[:space:]]+$' OR length(v_url) > 2000 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'صفحات الأسئلة غير صالحة';
    END IF;
  END LOOP;
  SELECT * INTO v_stored FROM sefta_private.exam_question_archive a WHERE a.document_id = v_id FOR UPDATE;
  IF FOUND THEN
    IF NOT (v_stored.school_id = ANY (v_scope)) OR v_stored.school_id <> v_school THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن تعديل أرشيف مدرسة خارج نطاق اللجنة';
    END IF;
    v_data := v_data || jsonb_build_object(
      'createdByUid', coalesce(v_stored.data -> 'createdByUid', to_jsonb(''::text)),
      'createdByName', coalesce(v_stored.data -> 'createdByName', to_jsonb(''::text)),
      'createdAt', coalesce(v_stored.data -> 'createdAt', to_jsonb(v_now)), 'updatedAt', v_now);
    UPDATE sefta_private.exam_question_archive SET data = v_data, updated_at = clock_timestamp() WHERE document_id = v_id;
  ELSE
    v_data := v_data || jsonb_build_object('createdByUid', auth.uid()::text,
                                           'createdByName', sefta_private.plan_caller_name('اللجنة الامتحانية'),
                                           'createdAt', v_now, 'updatedAt', v_now);
    INSERT INTO sefta_private.exam_question_archive (document_id, school_id, data, created_by) VALUES (v_id, v_school, v_data, auth.uid());
  END IF;
  RETURN jsonb_build_object('document_id', v_id, 'data', v_data);
END
$$;

-- Deletes a record of one of the committee's schools; a record that is gone already is deleted. The media files of
-- its pages stay where they are.
CREATE OR REPLACE FUNCTION public.sefta_exam_question_archive_delete(p_document_id text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_scope text[] := sefta_private.archive_require_committee();
  v_id text := sefta_private.trim_ws(coalesce(p_document_id, ''));
  v_school text;
BEGIN
  IF v_id = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف الأرشيف غير صالح';
  END IF;
  SELECT a.school_id INTO v_school FROM sefta_private.exam_question_archive a WHERE a.document_id = v_id FOR UPDATE;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF NOT (v_school = ANY (v_scope)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حذف أرشيف مدرسة خارج نطاق اللجنة';
  END IF;
  DELETE FROM sefta_private.exam_question_archive WHERE document_id = v_id;
  RETURN true;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Rights

REVOKE ALL ON TABLE sefta_private.exam_question_archive FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION sefta_private.archive_require_committee() FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_exam_question_archive_list(jsonb), public.sefta_exam_question_archive_write(text, jsonb),
  public.sefta_exam_question_archive_delete(text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_exam_question_archive_list(jsonb), public.sefta_exam_question_archive_write(text, jsonb),
  public.sefta_exam_question_archive_delete(text)
  TO authenticated;
