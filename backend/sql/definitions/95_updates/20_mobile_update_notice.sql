-- The mobile app's update notice: one record, system_settings/mobile_update_notice, written only by
-- sefta_mobile_update_admin_v1 for an active system administrator:
--   {school_id, grade_name, section_id, student_id (texts or null), active (boolean), updatedAt, updatedBy}
-- Scopes: all accounts (everything null); one grade and section of one school (school, grade, section;
-- at least one live student of the school in that grade and section); one test student of one school
-- (school and student; the student's record names that school).
--
-- p_action "read": the stored notice (or null when there is none);
--          "publish": stores the scope and switches the notice on;
--          "disable": switches it off, keeping the scope.
-- Refusals (their messages are what the administrator's page translates):
--   42501 "Admin access denied"      the caller is not an active system administrator
--   22023 "Invalid school"           the school does not exist (or a student without a school)
--   22023 "Invalid test student"     the student does not exist or is not the school's
--   22023 "Invalid grade or section" a grade or section missing, too long, given where no class scope
--                                    applies, or naming no live student of the school
--   22023 "Invalid action"           anything but the three actions
CREATE OR REPLACE FUNCTION public.sefta_mobile_update_admin_v1(p_action text, p_school_id text DEFAULT NULL,
                                                               p_student_id text DEFAULT NULL,
                                                               p_grade_name text DEFAULT NULL,
                                                               p_section_id text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_path constant text := 'system_settings/mobile_update_notice';
  v_stored jsonb;
  v_student jsonb;
  v_data jsonb;
BEGIN
  IF p_action IS NULL OR p_action NOT IN ('read', 'publish', 'disable') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Invalid action';
  END IF;
  IF auth.uid() IS NULL OR NOT coalesce(sefta_private.is_super_admin(), false) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'Admin access denied';
  END IF;

  SELECT d.data INTO v_stored FROM public.sefta_documents d
   WHERE d.path = v_path AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;

  IF p_action = 'read' THEN
    IF v_stored IS NULL THEN
      RETURN NULL;
    END IF;
    RETURN jsonb_build_object('school_id', v_stored -> 'school_id', 'grade_name', v_stored -> 'grade_name',
                              'section_id', v_stored -> 'section_id', 'student_id', v_stored -> 'student_id',
                              'active', coalesce(v_stored -> 'active', 'false'::jsonb));
  END IF;

  IF p_action = 'disable' THEN
    v_data := coalesce(v_stored, jsonb_build_object('school_id', NULL, 'grade_name', NULL, 'section_id', NULL, 'student_id', NULL))
              || jsonb_build_object('active', false, 'updatedAt', sefta_private.iso_utc_text(clock_timestamp()),
                                    'updatedBy', auth.uid()::text);
  ELSE
    IF p_school_id IS NULL THEN
      IF p_student_id IS NOT NULL THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Invalid school';
      END IF;
      IF p_grade_name IS NOT NULL OR p_section_id IS NOT NULL THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Invalid grade or section';
      END IF;
    ELSE
      IF p_school_id = '' OR length(p_school_id) > 200 OR position('/' IN p_school_id) > 0
         OR NOT EXISTS (SELECT 1 FROM public.sefta_documents s
                         WHERE s.path = 'schools/' || p_school_id
                           AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Invalid school';
      END IF;
      IF p_student_id IS NOT NULL THEN
        IF p_grade_name IS NOT NULL OR p_section_id IS NOT NULL THEN
          RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Invalid grade or section';
        END IF;
        IF p_student_id = '' OR length(p_student_id) > 200 OR position('/' IN p_student_id) > 0 THEN
          RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Invalid test student';
        END IF;
        SELECT d.data INTO v_student FROM public.sefta_documents d
         WHERE d.path = 'students/' || p_student_id
           AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
        IF v_student IS NULL OR (v_student ->> 'schoolId') IS DISTINCT FROM p_school_id
           OR coalesce(v_student -> 'isDeleted', 'false'::jsonb) = 'true'::jsonb THEN
          RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Invalid test student';
        END IF;
      ELSE
        IF p_grade_name IS NULL OR p_section_id IS NULL OR p_grade_name = '' OR p_section_id = ''
           OR length(p_grade_name) > 200 OR length(p_section_id) > 200
           OR NOT EXISTS (SELECT 1 FROM public.sefta_documents st
                           WHERE st.collection_path = 'students' AND st.school_id = p_school_id
                             AND st.data ->> 'gradeName' = p_grade_name AND st.data ->> 'sectionId' = p_section_id
                             AND coalesce(st.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                             AND coalesce(st.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb) THEN
          RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Invalid grade or section';
        END IF;
      END IF;
    END IF;
    v_data := jsonb_build_object('school_id', p_school_id, 'grade_name', p_grade_name, 'section_id', p_section_id,
                                 'student_id', p_student_id, 'active', true,
                                 'updatedAt', sefta_private.iso_utc_text(clock_timestamp()),
                                 'updatedBy', auth.uid()::text);
  END IF;

  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES (v_path, 'system_settings', 'mobile_update_notice', v_data, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  RETURN NULL;
END
$$;
REVOKE EXECUTE ON FUNCTION public.sefta_mobile_update_admin_v1(text, text, text, text, text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_mobile_update_admin_v1(text, text, text, text, text) TO authenticated;
