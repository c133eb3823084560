-- Plan files: a teacher's annual or monthly plan sent to the school's committee as a file (a typed plan stored as a
-- text file, or a PDF), one row of teacher_annual_plan_files per file.
--
-- Who may do what (checked here):
--   teacher (active): writes a row only through sefta_teacher_plan_file_write_v1, for one of its own schools and one
--     of its own subjects there, while the school's plan-sending window is open, naming a plan file that the teacher
--     itself uploaded for that school; a row id already used by someone else is refused. Reads its own rows.
--   committee, manager, monitor (active): read the rows of their schools.
--   nobody writes a row directly; students and signed-out callers read nothing.

-- Stores (or, for the same id, replaces) the calling teacher's plan-file row. p_data: {schoolId, subject, planType
-- ("annual" | "monthly"), planSource ("written" | "pdf"), fileKey, fileName, storage ("cloudflare"), and for written
-- plans periodStart and periodEnd ("yyyy-MM-dd")}. Answers {documentId}.
CREATE OR REPLACE FUNCTION public.sefta_teacher_plan_file_write_v1(p_document_id text, p_data jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text;
  v_id text := sefta_private.trim_ws(coalesce(p_document_id, ''));
  v_data jsonb := coalesce(p_data, '{}'::jsonb);
  v_school text := sefta_private.plan_field(coalesce(p_data, '{}'::jsonb), 'schoolId');
  v_subject text := CASE WHEN jsonb_typeof(p_data -> 'subject') = 'string' THEN p_data ->> 'subject' ELSE '' END;
  v_type text := sefta_private.plan_field(coalesce(p_data, '{}'::jsonb), 'planType');
  v_source text := sefta_private.plan_field(coalesce(p_data, '{}'::jsonb), 'planSource');
  v_key text := sefta_private.plan_field(coalesce(p_data, '{}'::jsonb), 'fileKey');
  v_name text := sefta_private.plan_field(coalesce(p_data, '{}'::jsonb), 'fileName');
  v_start date;
  v_end date;
  v_stored jsonb;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_row jsonb;
BEGIN
  PERFORM sefta_private.plan_require_teacher();
  v_uid := auth.uid()::text;
  IF jsonb_typeof(v_data) <> 'object' OR v_id !~ '^[A-Za-z0-9_-]{1,80}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الخطة غير صالحة';
  END IF;
  IF v_school = '' OR NOT sefta_private.in_caller_schools(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه المدرسة غير مرتبطة بحسابك';
  END IF;
  IF v_subject = '' OR NOT EXISTS (
       SELECT 1 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(sefta_private.caller_profile() -> 'assignments') = 'array'
                                               THEN sefta_private.caller_profile() -> 'assignments' ELSE '[]'::jsonb END) AS e(value)
        WHERE jsonb_typeof(e.value) = 'object' AND sefta_private.plan_field(e.value, 'schoolId') = v_school
          AND coalesce(CASE WHEN jsonb_typeof(e.value -> 'subject') = 'string' THEN e.value ->> 'subject' END,
                       CASE WHEN jsonb_typeof(e.value -> 'subjectName') = 'string' THEN e.value ->> 'subjectName' END, '') = v_subject) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه المادة غير مرتبطة بك في هذه المدرسة';
  END IF;
  IF v_type NOT IN ('annual', 'monthly') OR v_source NOT IN ('written', 'pdf') OR v_name = '' OR length(v_name) > 200
     OR coalesce(v_data ->> 'storage', '') <> 'cloudflare' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الخطة غير صالحة';
  END IF;
  IF v_source = 'written' THEN
    IF coalesce(v_data ->> 'periodStart', '') !~ '^\d{4}-\d{2}-\d{2}$' OR coalesce(v_data ->> 'periodEnd', '') !~ '^\d{4}-\d{2}-\d{2}$' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حدد فترة الخطة';
    END IF;
    BEGIN
      v_start := (v_data ->> 'periodStart')::date;
      v_end := (v_data ->> 'periodEnd')::date;
    EXCEPTION WHEN others THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حدد فترة الخطة';
    END;
    IF v_end < v_start OR v_end - v_start > 400 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حدد فترة الخطة';
    END IF;
  END IF;
  -- The file must be a plan file the caller uploaded for this school.
  IF v_key = '' OR NOT EXISTS (SELECT 1 FROM sefta_private.school_files f
                                WHERE f.key = v_key AND f.school_id = v_school AND f.kind = 'plan' AND f.uploaded_by = auth.uid()) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'ملف الخطة غير موجود أو لا يعود إليك';
  END IF;
  -- The committee's plan-sending window, as the school's runtime settings set it.
  IF NOT sefta_private.runtime_sending_open_at(
       (SELECT d.data FROM public.sefta_documents d WHERE d.path = 'school_runtime_settings/' || v_school
           AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb),
       (SELECT d.data FROM public.sefta_documents d WHERE d.path = 'schools/' || v_school
           AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb),
       true, clock_timestamp(), sefta_private.school_runtime_zone()) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إرسال الخطط مغلق حسب موعد اللجنة الامتحانية.';
  END IF;
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = 'teacher_annual_plan_files/' || v_id FOR UPDATE;
  IF v_stored IS NOT NULL AND coalesce(v_stored ->> 'ownerId', '') <> v_uid THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن استبدال خطة مدرس آخر';
  END IF;
  v_row := jsonb_build_object('schoolId', v_school, 'subject', v_subject, 'planType', v_type, 'planSource', v_source,
                              'fileKey', v_key, 'fileName', v_name, 'storage', 'cloudflare',
                              'ownerId', v_uid, 'teacherId', v_uid, 'teacherName', sefta_private.plan_caller_name('مدرس'),
                              'createdAt', coalesce(v_stored -> 'createdAt', to_jsonb(v_now)), 'updatedAt', v_now)
        || CASE WHEN v_source = 'written'
                THEN jsonb_build_object('periodStart', v_data ->> 'periodStart', 'periodEnd', v_data ->> 'periodEnd')
                ELSE '{}'::jsonb END;
  PERFORM sefta_private.plan_put('teacher_annual_plan_files', v_id, v_row, false);
  RETURN jsonb_build_object('documentId', v_id);
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_teacher_plan_file_write_v1(text, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_teacher_plan_file_write_v1(text, jsonb) TO authenticated;

DROP POLICY IF EXISTS sefta_plan_files_read_own ON public.sefta_documents;
CREATE POLICY sefta_plan_files_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'teacher_annual_plan_files' AND data ->> 'ownerId' = (SELECT auth.uid()::text));

DROP POLICY IF EXISTS sefta_plan_files_read_school ON public.sefta_documents;
CREATE POLICY sefta_plan_files_read_school ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'teacher_annual_plan_files'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_plan_reader_schools())::text[]));
