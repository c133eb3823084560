-- The student edit form's save (sefta_student_edit_v1): the form read the student when it opened, so it sends only
-- the keys it changed and the values it read for them (10_documents/50_saves_of_a_read_copy.sql).
--
-- Who:      the keepers of the student's school (its managers and the accounts department, not founders), as the
--           register's direct writes allow, and the system administrator; a save that moves the student to another
--           school needs the keeper of that school too.
-- Keys:     the form's own: fullName, note, guardianPhone, address, isActive and the section's placement (schoolId,
--           schoolName, gradeId, gradeName, sectionId, sectionName, subject, teacherId, teacherName), and the older
--           address keys (studentAddress, homeAddress, residentialAddress) the address prompts empty with the
--           address, since the card falls back to them; the guardian's phone and address prompts save through it
--           too, with the one field typed and the value they showed; texts, isActive
--           true or false. The tuition fields and everything else stay out of its reach. updatedAt and updatedBy are
--           the server's.
-- Refused:  a key whose stored value changed since the read (40001 "تغيّر سجل الطالب منذ فتحه، أعد التحميل"), a
--           student hidden since (40001 "حُذف الطالب منذ فتحه، أعد التحميل"), nothing stored. The school check
--           comes first, so nobody learns of another school's students.
-- Answers:  {studentId, written}: written false when the record already held every value sent.

CREATE OR REPLACE FUNCTION public.sefta_student_edit_v1(p_student_id text, p_changes jsonb, p_read jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(p_student_id, '');
  v_path text;
  v_admin boolean;
  v_stored jsonb;
  v_key text;
  v_value jsonb;
  v_patch jsonb;
BEGIN
  IF v_id = '' OR v_id <> sefta_private.trim_ws(v_id) OR strpos(v_id, '/') > 0 OR length(v_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف الطالب غير صالح';
  END IF;
  v_admin := sefta_private.is_super_admin();
  IF NOT sefta_private.caller_may_act()
     OR NOT (v_admin OR cardinality(sefta_private.caller_student_keeper_schools()) > 0) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تعديل طلاب هذه المدرسة';
  END IF;
  PERFORM sefta_private.require_read_copy_shape(p_changes, p_read,
    ARRAY['fullName', 'note', 'guardianPhone', 'address', 'isActive', 'schoolId', 'schoolName', 'gradeId', 'gradeName',
          'sectionId', 'sectionName', 'subject', 'teacherId', 'teacherName',
          'studentAddress', 'homeAddress', 'residentialAddress'],
    'بيانات تعديل الطالب غير صالحة');
  FOR v_key, v_value IN SELECT e.key, e.value FROM jsonb_each(p_changes) AS e LOOP
    IF (v_key = 'isActive' AND jsonb_typeof(v_value) <> 'boolean')
       OR (v_key <> 'isActive' AND jsonb_typeof(v_value) <> 'string') THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات تعديل الطالب غير صالحة';
    END IF;
  END LOOP;
  IF p_changes ? 'fullName' AND sefta_private.trim_ws(p_changes ->> 'fullName') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم الطالب أولاً';
  END IF;
  IF p_changes ? 'schoolId' AND sefta_private.trim_ws(p_changes ->> 'schoolId') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات تعديل الطالب غير صالحة';
  END IF;

  v_path := 'students/' || v_id;
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  IF v_stored IS NOT NULL AND coalesce(v_stored -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    v_stored := NULL;
  END IF;
  IF v_stored IS NOT NULL AND NOT v_admin AND NOT sefta_private.caller_keeps_students_of(v_stored ->> 'schoolId') THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تعديل طلاب هذه المدرسة';
  END IF;
  IF v_stored IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'سجل الطالب غير موجود';
  END IF;
  IF p_changes ? 'schoolId' AND NOT v_admin AND NOT sefta_private.caller_keeps_students_of(p_changes ->> 'schoolId') THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تعديل طلاب هذه المدرسة';
  END IF;
  IF v_stored -> 'isDeleted' = 'true'::jsonb AND coalesce(p_read -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'حُذف الطالب منذ فتحه، أعد التحميل';
  END IF;

  v_patch := sefta_private.read_copy_patch(v_stored, p_changes, p_read, 'تغيّر سجل الطالب منذ فتحه، أعد التحميل');
  IF v_patch = '{}'::jsonb THEN
    RETURN jsonb_build_object('studentId', v_id, 'written', false);
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || v_patch || jsonb_build_object('updatedAt', sefta_private.iso_utc_text(clock_timestamp()),
                                                        'updatedBy', auth.uid()::text),
         updated_at = clock_timestamp()
   WHERE d.path = v_path;
  RETURN jsonb_build_object('studentId', v_id, 'written', true);
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_student_edit_v1(text, jsonb, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_student_edit_v1(text, jsonb, jsonb) TO authenticated, service_role;
