-- The contractor's procedures: schools, drivers, students and their assignment to drivers, driver accounts.

-- The contractor's linked schools with transport switched on: [{schoolId, schoolName, transportEnabled}], in the
-- order of the contractor's school list.
CREATE OR REPLACE FUNCTION public.sefta_contractor_schools_v1(p_contractor_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_record jsonb := sefta_private.transport_require_contractor(p_contractor_id);
BEGIN
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object('schoolId', s.id, 'schoolName', sefta_private.transport_school_name(s.id),
                                        'transportEnabled', true) ORDER BY s.o)
      FROM unnest(sefta_private.transport_schools_of(v_record)) WITH ORDINALITY AS s(id, o)
     WHERE sefta_private.transport_school_enabled(s.id)), '[]'::jsonb);
END
$$;

-- A driver row as the contractor's pages read it (no password, no e-mail).
CREATE OR REPLACE FUNCTION sefta_private.transport_driver_row(p_id text, p_driver jsonb) RETURNS jsonb
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT jsonb_build_object(
    'driverId', p_id,
    'fullName', sefta_private.transport_text(p_driver -> 'fullName'),
    'phone', sefta_private.transport_text(p_driver -> 'phone'),
    'vehicleType', sefta_private.transport_text(p_driver -> 'vehicleType'),
    'vehicleNumber', sefta_private.transport_text(p_driver -> 'vehicleNumber'),
    'username', sefta_private.transport_text(p_driver -> 'username'),
    'contractorId', sefta_private.transport_text(p_driver -> 'contractorId'),
    'schoolId', sefta_private.transport_text(p_driver -> 'schoolId'),
    'schoolIds', to_jsonb(sefta_private.transport_schools_of(p_driver)))
$$;

-- The contractor's drivers serving the school, by name.
CREATE OR REPLACE FUNCTION public.sefta_contractor_drivers_v1(p_school_id text, p_contractor_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor text;
BEGIN
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, false) ->> 'contractorId';
  RETURN coalesce((
    SELECT jsonb_agg(sefta_private.transport_driver_row(d.document_id, d.data)
                     ORDER BY d.data ->> 'fullName', d.document_id)
      FROM public.sefta_documents d
     WHERE d.collection_path = 'transport_drivers'
       AND d.data ->> 'contractorId' = v_contractor
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
       AND v_school = ANY (sefta_private.transport_schools_of(d.data))), '[]'::jsonb);
END
$$;

-- The school's students as the contractor sees them: name, class, and the transport line (another contractor's
-- line shows only that it is taken).
CREATE OR REPLACE FUNCTION public.sefta_transport_school_students(p_school_id text, p_contractor_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor text;
BEGIN
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, false) ->> 'contractorId';
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'studentId', s.document_id,
             'fullName', sefta_private.transport_student_name(s.data),
             'gradeName', sefta_private.transport_text(s.data -> 'gradeName'),
             'sectionName', sefta_private.transport_text(s.data -> 'sectionName'),
             'transportEnabled', coalesce(a.data -> 'transportEnabled' = 'true'::jsonb, false),
             'assignmentContractorId', CASE WHEN a.data -> 'transportEnabled' = 'true'::jsonb
                                            THEN sefta_private.transport_text(a.data -> 'contractorId') ELSE '' END,
             'driverId', CASE WHEN a.data ->> 'contractorId' = v_contractor THEN sefta_private.transport_text(a.data -> 'driverId') ELSE '' END,
             'driverName', CASE WHEN a.data ->> 'contractorId' = v_contractor THEN sefta_private.transport_text(a.data -> 'driverName') ELSE '' END)
           ORDER BY s.data ->> 'gradeName', s.data ->> 'fullName', s.document_id)
      FROM public.sefta_documents s
      LEFT JOIN public.sefta_documents a
        ON a.path = 'transport_assignments/' || s.document_id AND coalesce(a.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     WHERE s.collection_path = 'students'
       AND s.school_id = v_school
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(s.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb), '[]'::jsonb);
END
$$;

-- The students the contractor's driver carries in the school.
CREATE OR REPLACE FUNCTION public.sefta_transport_contractor_driver_students(p_school_id text, p_contractor_id text, p_driver_id text)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor text;
  v_driver text;
BEGIN
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, false) ->> 'contractorId';
  v_driver := sefta_private.transport_contractor_driver(v_contractor, p_driver_id, v_school) ->> 'driverId';
  RETURN coalesce((SELECT jsonb_agg(sefta_private.transport_roster_row(a))
                     FROM sefta_private.transport_driver_assignments(v_driver) a
                    WHERE a ->> 'schoolId' = v_school
                      AND a ->> 'contractorId' = v_contractor), '[]'::jsonb);
END
$$;

-- The roster of the contractor's driver over all the contractor's schools (the driver's students page).
CREATE OR REPLACE FUNCTION public.sefta_contractor_driver_roster_v1(p_contractor_id text, p_driver_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_contractor text := sefta_private.transport_require_contractor(p_contractor_id) ->> 'contractorId';
  v_driver text;
BEGIN
  v_driver := sefta_private.transport_contractor_driver(v_contractor, p_driver_id, NULL) ->> 'driverId';
  RETURN coalesce((SELECT jsonb_agg(sefta_private.transport_roster_row(a))
                     FROM sefta_private.transport_driver_assignments(v_driver) a
                    WHERE a ->> 'contractorId' = v_contractor), '[]'::jsonb);
END
$$;

-- Puts a student of the school on the line of one of the contractor's drivers (a new line or a change of driver).
-- A student on another contractor's line is refused. The fee and the home point of an earlier line stay.
CREATE OR REPLACE FUNCTION public.sefta_contractor_assign_student_v1(p_school_id text, p_contractor_id text, p_student_id text,
                                                                     p_driver_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor text;
  v_driver jsonb;
  v_student_id text := sefta_private.transport_id(p_student_id, 'الطالب');
  v_student jsonb;
  v_stored jsonb;
  v_now text := sefta_private.transport_now_text();
BEGIN
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, true) ->> 'contractorId';
  v_driver := sefta_private.transport_contractor_driver(v_contractor, p_driver_id, v_school);
  v_student := sefta_private.transport_student(v_school, v_student_id);
  IF v_student IS NULL THEN
    PERFORM sefta_private.transport_refuse('22023', 'الطالب غير موجود في هذه المدرسة');
  END IF;
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = 'transport_assignments/' || v_student_id FOR UPDATE;
  IF v_stored -> 'transportEnabled' = 'true'::jsonb AND sefta_private.transport_text(v_stored -> 'contractorId') NOT IN ('', v_contractor) THEN
    PERFORM sefta_private.transport_refuse('23505', 'الطالب مرتبط بمتعهد آخر');
  END IF;
  PERFORM sefta_private.transport_put('transport_assignments', v_student_id, coalesce(v_stored, '{}'::jsonb) || jsonb_build_object(
    'studentId', v_student_id, 'schoolId', v_school, 'schoolName', sefta_private.transport_school_name(v_school),
    'contractorId', v_contractor, 'driverId', v_driver ->> 'driverId',
    'driverName', sefta_private.transport_person_name(v_driver, 'السائق'),
    'studentName', sefta_private.transport_student_name(v_student),
    'gradeName', sefta_private.transport_text(v_student -> 'gradeName'),
    'sectionName', sefta_private.transport_text(v_student -> 'sectionName'),
    'transportEnabled', true, 'assignedAt', v_now, 'updatedAt', v_now, 'updatedBy', coalesce(auth.uid()::text, '')));
  RETURN jsonb_build_object('studentId', v_student_id, 'driverId', v_driver ->> 'driverId');
END
$$;

-- Takes a student of the contractor's line off transport (the student waits for a line again). A student of
-- another contractor, or on no line, is refused.
CREATE OR REPLACE FUNCTION sefta_private.transport_unassign(p_contractor text, p_school text, p_student_id text,
                                                          p_expected_driver text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_stored jsonb;
BEGIN
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = 'transport_assignments/' || p_student_id FOR UPDATE;
  IF v_stored IS NULL OR v_stored -> 'transportEnabled' IS DISTINCT FROM 'true'::jsonb
     OR sefta_private.transport_text(v_stored -> 'contractorId') <> p_contractor
     OR sefta_private.transport_text(v_stored -> 'schoolId') <> p_school THEN
    PERFORM sefta_private.transport_refuse('42501', 'الطالب ليس على خط هذا المتعهد');
  END IF;
  IF p_expected_driver IS NOT NULL AND sefta_private.transport_text(v_stored -> 'driverId') <> p_expected_driver THEN
    PERFORM sefta_private.transport_refuse('40001', 'تغيّر سائق الطالب؛ أعد تحميل القائمة');
  END IF;
  PERFORM sefta_private.transport_put('transport_assignments', p_student_id, v_stored || jsonb_build_object(
    'transportEnabled', false, 'contractorId', '', 'driverId', '', 'driverName', '',
    'updatedAt', sefta_private.transport_now_text(), 'updatedBy', coalesce(auth.uid()::text, '')));
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_transport_remove_student(p_school_id text, p_contractor_id text, p_student_id text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor text;
  v_student_id text := sefta_private.transport_id(p_student_id, 'الطالب');
BEGIN
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, false) ->> 'contractorId';
  PERFORM sefta_private.transport_unassign(v_contractor, v_school, v_student_id, NULL);
  RETURN jsonb_build_object('studentId', v_student_id);
END
$$;

-- Takes a student off the driver the contractor saw the student with; refused when the student's driver has
-- changed meanwhile.
CREATE OR REPLACE FUNCTION public.sefta_contractor_unassign_student_v1(p_contractor_id text, p_school_id text, p_student_id text,
                                                                       p_expected_driver_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor text;
  v_student_id text := sefta_private.transport_id(p_student_id, 'الطالب');
BEGIN
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, false) ->> 'contractorId';
  PERFORM sefta_private.transport_unassign(v_contractor, v_school, v_student_id,
                                           sefta_private.trim_ws(coalesce(p_expected_driver_id, '')));
  RETURN jsonb_build_object('studentId', v_student_id);
END
$$;

-- Creates a driver of the contractor in the school: the sign-in account (the given username's login e-mail and
-- the given password, kept only as the account's hash), users/<uid> with role driver and transport_drivers/<id>,
-- all in one transaction. p_photo_url must be empty and p_uid empty: the server makes the account itself, so a
-- failed creation never leaves an account behind. Answers {driverId, uid, username}.
CREATE OR REPLACE FUNCTION public.sefta_transport_create_driver(p_school_id text, p_contractor_id text, p_full_name text,
                                                                p_phone text, p_vehicle_number text, p_vehicle_type text,
                                                                p_photo_url text, p_uid text, p_username text, p_password text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor jsonb;
  v_contractor_id text;
  v_name text := sefta_private.trim_ws(coalesce(p_full_name, ''));
  v_phone text := sefta_private.trim_ws(coalesce(p_phone, ''));
  v_number text := sefta_private.trim_ws(coalesce(p_vehicle_number, ''));
  v_type text := sefta_private.trim_ws(coalesce(p_vehicle_type, ''));
  v_username text := lower(sefta_private.trim_ws(coalesce(p_username, '')));
  v_email text;
  v_uid uuid;
  v_driver_id text;
  v_school_name text;
  v_now text := sefta_private.transport_now_text();
BEGIN
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, true);
  v_contractor_id := v_contractor ->> 'contractorId';
  IF v_name = '' THEN
    PERFORM sefta_private.transport_refuse('22023', 'اكتب اسم السائق');
  END IF;
  IF length(v_name) > 200 OR length(v_phone) > 40 OR length(v_number) > 60 OR length(v_type) > 60 THEN
    PERFORM sefta_private.transport_refuse('22023', 'بيانات السائق أطول من المسموح');
  END IF;
  IF sefta_private.trim_ws(coalesce(p_uid, '')) <> '' OR sefta_private.trim_ws(coalesce(p_photo_url, '')) <> '' THEN
    PERFORM sefta_private.transport_refuse('22023', 'ينشئ الخادم حساب السائق بنفسه');
  END IF;
  v_uid := sefta_private.transport_create_account('driver', v_username, p_password, v_name, v_school);
  v_email := sefta_private.username_to_email(v_username);
  v_driver_id := 'drv_' || replace(v_uid::text, '-', '');
  v_school_name := sefta_private.transport_school_name(v_school);
  PERFORM sefta_private.transport_put('users', v_uid::text, jsonb_build_object(
    'uid', v_uid::text, 'role', 'driver', 'fullName', v_name, 'name', v_name, 'username', v_username, 'email', v_email,
    'phone', v_phone, 'driverId', v_driver_id, 'contractorId', v_contractor_id, 'schoolId', v_school,
    'schoolIds', jsonb_build_array(v_school), 'schoolName', v_school_name, 'schoolNames', jsonb_build_array(v_school_name),
    'isActive', true, 'createdAt', v_now, 'updatedAt', v_now));
  PERFORM sefta_private.transport_put('transport_drivers', v_driver_id, jsonb_build_object(
    'driverId', v_driver_id, 'uid', v_uid::text, 'contractorId', v_contractor_id, 'schoolId', v_school,
    'schoolIds', jsonb_build_array(v_school), 'schoolName', v_school_name, 'fullName', v_name, 'phone', v_phone,
    'vehicleNumber', v_number, 'vehicleType', v_type, 'photoUrl', '', 'username', v_username, 'isActive', true,
    'createdAt', v_now, 'updatedAt', v_now));
  RETURN jsonb_build_object('driverId', v_driver_id, 'uid', v_uid::text, 'username', v_username);
END
$$;

-- Removes a driver: the record, its position, and its sign-in (the account is banned and its profile switched
-- off). Only drivers that serve no school but p_school are removed here (a driver of several schools keeps its
-- other schools' students). The students of the driver lose their driver, or (p_target not null) move to the
-- target driver of the same contractor and school. Answers the number of students changed.
CREATE OR REPLACE FUNCTION sefta_private.transport_remove_driver(p_contractor text, p_school text, p_driver text, p_target text)
RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_driver jsonb := sefta_private.transport_contractor_driver(p_contractor, p_driver, p_school);
  v_target jsonb;
  v_count integer := 0;
  v_now text := sefta_private.transport_now_text();
  v_uid text;
BEGIN
  IF sefta_private.transport_schools_of(v_driver) <> ARRAY[p_school]
     OR EXISTS (SELECT 1 FROM sefta_private.transport_driver_assignments(p_driver) a WHERE a ->> 'schoolId' IS DISTINCT FROM p_school) THEN
    PERFORM sefta_private.transport_refuse('42501', 'السائق مرتبط بمدارس متعددة؛ تُدار إزالته من إدارة النظام للحفاظ على طلابه.');
  END IF;
  IF p_target IS NOT NULL THEN
    IF p_target = p_driver THEN
      PERFORM sefta_private.transport_refuse('22023', 'اختر سائقًا آخر لنقل الطلاب إليه');
    END IF;
    v_target := sefta_private.transport_contractor_driver(p_contractor, p_target, p_school);
  END IF;
  PERFORM 1 FROM public.sefta_documents d
   WHERE d.collection_path = 'transport_assignments' AND d.data ->> 'driverId' = p_driver FOR UPDATE;
  IF v_target IS NOT NULL THEN
    UPDATE public.sefta_documents d
       SET data = d.data || jsonb_build_object('driverId', v_target ->> 'driverId',
                                               'driverName', sefta_private.transport_person_name(v_target, 'السائق'),
                                               'updatedAt', v_now),
           updated_at = clock_timestamp()
     WHERE d.collection_path = 'transport_assignments' AND d.data ->> 'driverId' = p_driver
       AND d.data -> 'transportEnabled' = 'true'::jsonb;
  ELSE
    UPDATE public.sefta_documents d
       SET data = d.data || jsonb_build_object('transportEnabled', false, 'contractorId', '', 'driverId', '', 'driverName', '',
                                               'updatedAt', v_now),
           updated_at = clock_timestamp()
     WHERE d.collection_path = 'transport_assignments' AND d.data ->> 'driverId' = p_driver
       AND d.data -> 'transportEnabled' = 'true'::jsonb;
  END IF;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  v_uid := sefta_private.transport_text(v_driver -> 'uid');
  DELETE FROM public.sefta_documents d
   WHERE d.path IN ('transport_drivers/' || p_driver, 'transport_locations/' || p_driver);
  IF v_uid <> '' THEN
    UPDATE public.sefta_documents d
       SET data = d.data || jsonb_build_object('isActive', false, 'updatedAt', v_now), updated_at = clock_timestamp()
     WHERE d.path = 'users/' || v_uid AND d.data ->> 'role' = 'driver' AND d.data ->> 'driverId' = p_driver;
    UPDATE auth.users u SET banned_until = 'infinity', updated_at = now()
     WHERE u.id::text = v_uid AND u.raw_app_meta_data ->> 'created_for_role' = 'driver';
  END IF;
  RETURN v_count;
END
$$;

-- p_action "delete" (the students lose their driver) or "transfer_delete" (they move to p_target_driver_id first).
-- Answers {affectedStudents}.
CREATE OR REPLACE FUNCTION public.sefta_transport_manage_driver(p_action text, p_school_id text, p_contractor_id text,
                                                                p_driver_id text, p_target_driver_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor text;
  v_driver text := sefta_private.transport_id(p_driver_id, 'السائق');
  v_count integer;
BEGIN
  IF p_action IS NULL OR p_action NOT IN ('delete', 'transfer_delete') THEN
    PERFORM sefta_private.transport_refuse('22023', 'عملية غير معروفة على السائق');
  END IF;
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, false) ->> 'contractorId';
  PERFORM pg_advisory_xact_lock(hashtext('sefta.transport.contractor:' || v_contractor));
  v_count := sefta_private.transport_remove_driver(v_contractor, v_school, v_driver,
                                                   CASE WHEN p_action = 'transfer_delete'
                                                        THEN sefta_private.transport_id(p_target_driver_id, 'السائق الجديد') END);
  RETURN jsonb_build_object('affectedStudents', v_count, 'driverId', v_driver);
END
$$;

-- Moves all the driver's students to the target driver, then removes the driver. Answers {movedStudents}.
CREATE OR REPLACE FUNCTION public.sefta_transport_transfer_students_delete_driver(p_school_id text, p_contractor_id text,
                                                                                  p_source_driver_id text, p_target_driver_id text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_contractor text;
  v_count integer;
BEGIN
  v_contractor := sefta_private.transport_require_contractor_school(p_contractor_id, v_school, false) ->> 'contractorId';
  PERFORM pg_advisory_xact_lock(hashtext('sefta.transport.contractor:' || v_contractor));
  v_count := sefta_private.transport_remove_driver(v_contractor, v_school, sefta_private.transport_id(p_source_driver_id, 'السائق'),
                                                   sefta_private.transport_id(p_target_driver_id, 'السائق الجديد'));
  RETURN jsonb_build_object('movedStudents', v_count);
END
$$;

-- The system administrator links a contractor to the given schools (the complete set). Every school must exist.
CREATE OR REPLACE FUNCTION public.sefta_contractor_link_schools_v1(p_contractor_id text, p_school_ids jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_contractor_id, ''));
  v_record jsonb;
  v_ids text[];
  v_names jsonb;
  v_first text;
  v_uid text;
  v_now text := sefta_private.transport_now_text();
BEGIN
  IF NOT sefta_private.is_super_admin() THEN
    PERFORM sefta_private.transport_refuse('42501', 'ربط المتعهد بالمدارس من صلاحية إدارة النظام فقط');
  END IF;
  IF v_id = '' OR strpos(v_id, '/') > 0 THEN
    PERFORM sefta_private.transport_refuse('22023', 'المتعهد غير موجود');
  END IF;
  IF p_school_ids IS NULL OR jsonb_typeof(p_school_ids) <> 'array' OR jsonb_array_length(p_school_ids) > 500 THEN
    PERFORM sefta_private.transport_refuse('22023', 'قائمة المدارس غير صالحة');
  END IF;
  SELECT d.data INTO v_record FROM public.sefta_documents d WHERE d.path = 'transport_contractors/' || v_id FOR UPDATE;
  IF v_record IS NULL THEN
    PERFORM sefta_private.transport_refuse('22023', 'المتعهد غير موجود');
  END IF;
  v_ids := sefta_private.transport_text_list(p_school_ids);
  IF EXISTS (SELECT 1 FROM unnest(v_ids) s WHERE strpos(s, '/') > 0 OR sefta_private.transport_school(s) IS NULL) THEN
    PERFORM sefta_private.transport_refuse('22023', 'إحدى المدارس غير موجودة');
  END IF;
  SELECT coalesce(jsonb_agg(sefta_private.transport_school_name(s) ORDER BY o), '[]'::jsonb) INTO v_names
    FROM unnest(v_ids) WITH ORDINALITY AS u(s, o);
  v_first := CASE WHEN sefta_private.transport_text(v_record -> 'schoolId') = ANY (v_ids) THEN sefta_private.transport_text(v_record -> 'schoolId')
                  ELSE coalesce(v_ids[1], '') END;
  PERFORM sefta_private.transport_put('transport_contractors', v_id, v_record || jsonb_build_object(
    'schoolIds', to_jsonb(v_ids), 'schoolNames', v_names, 'schoolId', v_first,
    'schoolName', CASE WHEN v_first = '' THEN '' ELSE sefta_private.transport_school_name(v_first) END, 'updatedAt', v_now));
  v_uid := sefta_private.transport_text(v_record -> 'uid');
  IF v_uid <> '' THEN
    UPDATE public.sefta_documents d
       SET data = d.data || jsonb_build_object('schoolIds', to_jsonb(v_ids), 'schoolNames', v_names, 'schoolId', v_first,
                                               'updatedAt', v_now),
           updated_at = clock_timestamp()
     WHERE d.path = 'users/' || v_uid AND d.data ->> 'role' = 'contractor' AND d.data ->> 'contractorId' = v_id;
  END IF;
  RETURN jsonb_build_object('contractorId', v_id, 'schoolIds', to_jsonb(v_ids));
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.transport_driver_row(text, jsonb), sefta_private.transport_unassign(text, text, text, text),
  sefta_private.transport_remove_driver(text, text, text, text)
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_contractor_schools_v1(text), public.sefta_contractor_drivers_v1(text, text),
  public.sefta_transport_school_students(text, text), public.sefta_transport_contractor_driver_students(text, text, text),
  public.sefta_contractor_driver_roster_v1(text, text), public.sefta_contractor_assign_student_v1(text, text, text, text),
  public.sefta_transport_remove_student(text, text, text), public.sefta_contractor_unassign_student_v1(text, text, text, text),
  public.sefta_transport_create_driver(text, text, text, text, text, text, text, text, text, text),
  public.sefta_transport_manage_driver(text, text, text, text, text),
  public.sefta_transport_transfer_students_delete_driver(text, text, text, text),
  public.sefta_contractor_link_schools_v1(text, jsonb)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_contractor_schools_v1(text), public.sefta_contractor_drivers_v1(text, text),
  public.sefta_transport_school_students(text, text), public.sefta_transport_contractor_driver_students(text, text, text),
  public.sefta_contractor_driver_roster_v1(text, text), public.sefta_contractor_assign_student_v1(text, text, text, text),
  public.sefta_transport_remove_student(text, text, text), public.sefta_contractor_unassign_student_v1(text, text, text, text),
  public.sefta_transport_create_driver(text, text, text, text, text, text, text, text, text, text),
  public.sefta_transport_manage_driver(text, text, text, text, text),
  public.sefta_transport_transfer_students_delete_driver(text, text, text, text),
  public.sefta_contractor_link_schools_v1(text, jsonb)
  TO authenticated, service_role;
