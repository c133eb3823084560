-- The edit of a grades document (a subject row's name and position, "تعديل المادة"), saved by a form that read it
-- earlier (sefta_grade_edit_v1): the keys it changed and the values it read for them, judged like every save of a
-- record read earlier (10_documents/50_saves_of_a_read_copy.sql). A new subject name is carried into the sections
-- filed under the row (their subject) in the same transaction, so the row and its sections never disagree.
--
-- Who:      the school's managers and the system administrator, as the grades' direct writes allow.
-- Keys:     subject (a name of at most 200 characters, not empty, without "/"), sortOrder (a whole number).
-- Refused:  a key changed since it was read (40001 "تغيّرت المادة منذ فتحها، أعد التحميل"), a row deleted since
--           (P0002), nothing stored. The school check comes before both.
-- Answers:  {gradeId, written, sections}: written false when the row already held every value sent; sections the
--           number of sections whose subject was written.

CREATE OR REPLACE FUNCTION public.sefta_grade_edit_v1(p_grade_id text, p_changes jsonb, p_read jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(p_grade_id, '');
  v_path text;
  v_stored jsonb;
  v_patch jsonb;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_sections integer := 0;
BEGIN
  IF v_id = '' OR v_id <> sefta_private.trim_ws(v_id) OR strpos(v_id, '/') > 0 OR length(v_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف المستند غير صالح.';
  END IF;
  IF NOT (sefta_private.is_super_admin() OR cardinality(sefta_private.caller_structure_schools()) > 0) THEN
    PERFORM sefta_private.require_structure_writer(NULL);
  END IF;
  PERFORM sefta_private.require_read_copy_shape(p_changes, p_read, ARRAY['subject', 'sortOrder'], 'بيانات المادة غير صالحة');
  IF p_changes ? 'subject' AND (jsonb_typeof(p_changes -> 'subject') <> 'string'
                                OR sefta_private.trim_ws(p_changes ->> 'subject') = ''
                                OR char_length(p_changes ->> 'subject') > 200) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المادة أولاً';
  END IF;
  IF p_changes ? 'subject' AND strpos(p_changes ->> 'subject', '/') > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اسم المادة لا يقبل الرمز "/"';
  END IF;
  IF p_changes ? 'sortOrder' AND (jsonb_typeof(p_changes -> 'sortOrder') <> 'number'
                                  OR (p_changes ->> 'sortOrder')::numeric % 1 <> 0
                                  OR abs((p_changes ->> 'sortOrder')::numeric) > 1000000) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الترتيب يكتب رقماً صحيحاً';
  END IF;

  v_path := 'grades/' || v_id;
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d
   WHERE d.path = v_path AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_stored IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الصف أو المادة غير موجودة، ربما حذفت من قبل';
  END IF;
  PERFORM sefta_private.require_structure_writer(v_stored ->> 'schoolId');

  v_patch := sefta_private.read_copy_patch(v_stored, p_changes, p_read, 'تغيّرت المادة منذ فتحها، أعد التحميل');
  IF v_patch = '{}'::jsonb THEN
    RETURN jsonb_build_object('gradeId', v_id, 'written', false, 'sections', 0);
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || v_patch || jsonb_build_object('updatedAt', v_now), updated_at = clock_timestamp()
   WHERE d.path = v_path;
  IF v_patch ? 'subject' THEN
    UPDATE public.sefta_documents s
       SET data = s.data || jsonb_build_object('subject', v_patch -> 'subject', 'updatedAt', v_now), updated_at = clock_timestamp()
     WHERE s.collection_path = 'sections' AND s.data ->> 'gradeId' = v_id
       AND s.data ->> 'schoolId' = v_stored ->> 'schoolId'
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
    GET DIAGNOSTICS v_sections = ROW_COUNT;
  END IF;
  RETURN jsonb_build_object('gradeId', v_id, 'written', true, 'sections', v_sections);
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_grade_edit_v1(text, jsonb, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_grade_edit_v1(text, jsonb, jsonb) TO authenticated, service_role;
