-- School transport: the records and who may touch them.
--
-- Collections (all in the document table, written only by the procedures of this folder):
--   transport_contractors/<contractorId>  a contractor: uid (its sign-in account), fullName, username, schoolId,
--                                         schoolIds, schoolNames, isActive
--   transport_drivers/<driverId>          a driver: uid, contractorId, schoolId, schoolIds, fullName, phone,
--                                         vehicleType, vehicleNumber, username, isActive
--   transport_assignments/<studentId>     a student's line: schoolId, contractorId, driverId, driverName, studentName,
--                                         gradeName, sectionName, transportEnabled, homeLatitude, homeLongitude
--   transport_trip_days/<driver>_<day>    a driver's day: sessionNo, the four trip flags, outbound and return maps
--   transport_student_trips/<driver>_<day>_<session>_<student>
--                                         one student's ride in one trip cycle, with its times (history, follow-up)
--   transport_locations/<driverId>        the driver's latest shared position
--
-- Reading: a contractor reads its own record, its drivers and the assignments of its lines; a driver reads its own
-- record and the assignments of its students; a student reads their own assignment; the school's managers, monitors
-- and accounts department read the school's contractors, drivers and assignments. Trip days, student trips and
-- locations are read by nobody directly: the procedures answer what each caller may see. The system administrator
-- reads everything (10_documents).
-- Writing: nobody writes these collections directly but the system administrator.
--
-- Every procedure derives its caller from the session: a contractor id must be the caller's own (its record names
-- the caller's account), a driver id likewise, a student id must be the signed-in student's own record.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- A JSON value as trimmed text: strings and numbers, '' for anything else.
CREATE OR REPLACE FUNCTION sefta_private.transport_text(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN jsonb_typeof(p_value) IN ('string', 'number') THEN sefta_private.trim_ws(p_value #>> '{}') ELSE '' END
$$;

-- One part of a record id: every character outside A-Z, a-z, 0-9, "_" and "-" becomes "_".
CREATE OR REPLACE FUNCTION sefta_private.transport_id_part(p_text text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT regexp_replace(coalesce(p_text, ''), '[^A-Za-z0-9_-]', '_', 'g')
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_refuse(p_code text, p_message text) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = p_code, MESSAGE = p_message;
END
$$;

-- An id a request names: trimmed, not empty, no "/" (a record id never holds one); refused otherwise.
CREATE OR REPLACE FUNCTION sefta_private.transport_id(p_id text, p_label text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_id, ''));
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0 OR length(v_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = p_label || ' غير صالح';
  END IF;
  RETURN v_id;
END
$$;

-- The live data of a record by path, or null.
CREATE OR REPLACE FUNCTION sefta_private.transport_doc(p_path text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.data FROM public.sefta_documents d
   WHERE d.path = p_path AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
$$;

-- Writes a record (replacing its data) with the server's update time.
CREATE OR REPLACE FUNCTION sefta_private.transport_put(p_collection text, p_id text, p_data jsonb) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES (p_collection || '/' || p_id, p_collection, p_id, p_data, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_now_text() RETURNS text
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT sefta_private.iso_utc_text(clock_timestamp())
$$;

-- The calendar day of the schools ("yyyy-MM-dd"): the trips of one day belong to the schools' local day, in the
-- schools' zone (deployment setting school_time_zone, definitions/93_school_runtime).
CREATE OR REPLACE FUNCTION sefta_private.transport_today() RETURNS text
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT to_char(clock_timestamp() AT TIME ZONE sefta_private.school_runtime_zone(), 'YYYY-MM-DD')
$$;

-- The distinct non-empty texts of a JSON list, in order.
CREATE OR REPLACE FUNCTION sefta_private.transport_text_list(p_value jsonb) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(array_agg(t ORDER BY o), '{}')
    FROM (SELECT t, min(o) AS o
            FROM (SELECT sefta_private.transport_text(e.value) AS t, e.o
                    FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_value) = 'array' THEN p_value ELSE '[]'::jsonb END)
                         WITH ORDINALITY AS e(value, o)) s
           WHERE t <> '' GROUP BY t) u
$$;

-- The schools of a transport record: its schoolIds, then its schoolId, each once.
CREATE OR REPLACE FUNCTION sefta_private.transport_schools_of(p_data jsonb) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN sefta_private.transport_text(p_data -> 'schoolId') = ''
                OR sefta_private.transport_text(p_data -> 'schoolId') = ANY (sefta_private.transport_text_list(p_data -> 'schoolIds'))
              THEN sefta_private.transport_text_list(p_data -> 'schoolIds')
              ELSE sefta_private.transport_text_list(p_data -> 'schoolIds') || sefta_private.transport_text(p_data -> 'schoolId') END
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_school(p_school_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.transport_doc('schools/' || p_school_id)
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_school_name(p_school_id text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(nullif(sefta_private.transport_text(s -> 'name'), ''), nullif(sefta_private.transport_text(s -> 'schoolName'), ''), 'المدرسة')
    FROM (SELECT sefta_private.transport_school(p_school_id) AS s) x
$$;

-- School transport is switched on only when the school's transportEnabled is the boolean true.
CREATE OR REPLACE FUNCTION sefta_private.transport_school_enabled(p_school_id text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(sefta_private.transport_school(p_school_id) -> 'transportEnabled' = 'true'::jsonb, false)
$$;

-- The id of the transport record the signed-in account is: an active account of the role whose record (in the
-- collection, under the id its profile names under the key) names this account; null for everybody else.
CREATE OR REPLACE FUNCTION sefta_private.transport_caller_record_id_of(p_caller sefta_private.caller, p_role text, p_key text,
                                                                       p_collection text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_profile jsonb := (p_caller).profile;
  v_id text;
  v_record jsonb;
BEGIN
  IF v_profile IS NULL OR sefta_private.transport_text(v_profile -> 'role') <> p_role OR NOT sefta_private.caller_is_active_of(p_caller) THEN
    RETURN NULL;
  END IF;
  v_id := sefta_private.transport_text(v_profile -> p_key);
  IF v_id = '' OR strpos(v_id, '/') > 0 THEN
    RETURN NULL;
  END IF;
  v_record := sefta_private.transport_doc(p_collection || '/' || v_id);
  IF v_record IS NULL OR sefta_private.transport_text(v_record -> 'uid') <> (p_caller).uid::text
     OR v_record -> 'isActive' = 'false'::jsonb THEN
    RETURN NULL;
  END IF;
  RETURN v_id;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_caller_record_id(p_role text, p_key text, p_collection text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.transport_caller_record_id_of(sefta_private.current_caller(), p_role, p_key, p_collection);
END
$$;

-- The contractor id of the signed-in contractor, and the driver id of the signed-in driver (the twins _of take
-- the caller as a value: 10_documents/10_rule_helpers.sql).
CREATE OR REPLACE FUNCTION sefta_private.transport_caller_contractor_id_of(p_caller sefta_private.caller) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.transport_caller_record_id_of(p_caller, 'contractor', 'contractorId', 'transport_contractors');
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_caller_contractor_id() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.transport_caller_contractor_id_of(v_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_caller_driver_id_of(p_caller sefta_private.caller) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.transport_caller_record_id_of(p_caller, 'driver', 'driverId', 'transport_drivers');
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_caller_driver_id() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.transport_caller_driver_id_of(v_caller);
END
$$;

-- The schools whose transport records the caller reads as the school's staff: an active manager's, monitor's or
-- accounts department's (role investor, founders included) own schools.
CREATE OR REPLACE FUNCTION sefta_private.transport_staff_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF sefta_private.caller_is_active_of(p_caller) AND sefta_private.caller_role_of(p_caller) IN ('manager', 'monitor', 'investor') THEN
    RETURN sefta_private.caller_school_ids_of(p_caller);
  END IF;
  RETURN '{}';
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_staff_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.transport_staff_schools_of(v_caller);
END
$$;

-- The contractor record the caller acts as: the caller's own (or any, for the system administrator); refused
-- otherwise.
CREATE OR REPLACE FUNCTION sefta_private.transport_require_contractor(p_contractor_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_contractor_id, ''));
  v_record jsonb;
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0 THEN
    PERFORM sefta_private.transport_refuse('42501', 'لا تملك صلاحية متعهد النقل هذا');
  END IF;
  IF NOT (sefta_private.is_super_admin() OR sefta_private.transport_caller_contractor_id() IS NOT DISTINCT FROM v_id) THEN
    PERFORM sefta_private.transport_refuse('42501', 'لا تملك صلاحية متعهد النقل هذا');
  END IF;
  v_record := sefta_private.transport_doc('transport_contractors/' || v_id);
  IF v_record IS NULL THEN
    PERFORM sefta_private.transport_refuse('42501', 'لا تملك صلاحية متعهد النقل هذا');
  END IF;
  RETURN v_record || jsonb_build_object('contractorId', v_id);
END
$$;

-- The contractor record, when the school is one of the contractor's; with p_need_enabled also only while the
-- school's transport is switched on.
CREATE OR REPLACE FUNCTION sefta_private.transport_require_contractor_school(p_contractor_id text, p_school_id text,
                                                                             p_need_enabled boolean) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_record jsonb := sefta_private.transport_require_contractor(p_contractor_id);
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
BEGIN
  IF v_school = '' OR NOT v_school = ANY (sefta_private.transport_schools_of(v_record)) THEN
    PERFORM sefta_private.transport_refuse('42501', 'المدرسة غير مرتبطة بهذا المتعهد');
  END IF;
  IF p_need_enabled AND NOT sefta_private.transport_school_enabled(v_school) THEN
    PERFORM sefta_private.transport_refuse('55000', 'النقل المدرسي غير مفعّل في هذه المدرسة');
  END IF;
  RETURN v_record;
END
$$;

-- A driver of the contractor serving the school (the school among the driver's schools), or refused.
CREATE OR REPLACE FUNCTION sefta_private.transport_contractor_driver(p_contractor_id text, p_driver_id text, p_school_id text)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_driver_id, ''));
  v_driver jsonb;
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0 THEN
    PERFORM sefta_private.transport_refuse('22023', 'السائق غير موجود');
  END IF;
  v_driver := sefta_private.transport_doc('transport_drivers/' || v_id);
  IF v_driver IS NULL OR sefta_private.transport_text(v_driver -> 'contractorId') <> p_contractor_id
     OR (p_school_id IS NOT NULL AND NOT p_school_id = ANY (sefta_private.transport_schools_of(v_driver))) THEN
    PERFORM sefta_private.transport_refuse('42501', 'السائق لا يتبع هذا المتعهد في هذه المدرسة');
  END IF;
  RETURN v_driver || jsonb_build_object('driverId', v_id);
END
$$;

-- The driver record the caller acts as: the caller's own (or any, for the system administrator).
CREATE OR REPLACE FUNCTION sefta_private.transport_require_driver(p_driver_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_driver_id, ''));
  v_record jsonb;
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0
     OR NOT (sefta_private.is_super_admin() OR sefta_private.transport_caller_driver_id() IS NOT DISTINCT FROM v_id) THEN
    PERFORM sefta_private.transport_refuse('42501', 'لا تملك صلاحية هذا السائق');
  END IF;
  v_record := sefta_private.transport_doc('transport_drivers/' || v_id);
  IF v_record IS NULL THEN
    PERFORM sefta_private.transport_refuse('42501', 'لا تملك صلاحية هذا السائق');
  END IF;
  RETURN v_record || jsonb_build_object('driverId', v_id);
END
$$;

-- The live student record of a school, or null.
CREATE OR REPLACE FUNCTION sefta_private.transport_student(p_school_id text, p_student_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.data FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = p_student_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(d.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
     AND sefta_private.transport_text(d.data -> 'schoolId') = p_school_id
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_student_name(p_student jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(sefta_private.transport_text(p_student -> 'fullName'), ''),
                  nullif(sefta_private.transport_text(p_student -> 'name'), ''),
                  nullif(sefta_private.transport_text(p_student -> 'studentName'), ''), 'طالب')
$$;

CREATE OR REPLACE FUNCTION sefta_private.transport_person_name(p_data jsonb, p_fallback text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(sefta_private.transport_text(p_data -> 'fullName'), ''),
                  nullif(sefta_private.transport_text(p_data -> 'name'), ''), p_fallback)
$$;

-- The student the caller may see the transport of: the signed-in student's own record in that school (or any
-- student of the school for the system administrator); refused otherwise.
CREATE OR REPLACE FUNCTION sefta_private.transport_require_student(p_school_id text, p_student_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_id text := sefta_private.trim_ws(coalesce(p_student_id, ''));
  v_student jsonb;
BEGIN
  IF v_id = '' OR v_school = '' OR NOT sefta_private.caller_is_active() OR sefta_private.caller_is_hidden_student()
     OR NOT (sefta_private.is_super_admin() OR sefta_private.caller_student_id() IS NOT DISTINCT FROM v_id) THEN
    PERFORM sefta_private.transport_refuse('42501', 'لا تملك صلاحية عرض نقل هذا الطالب');
  END IF;
  v_student := sefta_private.transport_student(v_school, v_id);
  IF v_student IS NULL THEN
    PERFORM sefta_private.transport_refuse('42501', 'لا تملك صلاحية عرض نقل هذا الطالب');
  END IF;
  RETURN v_student;
END
$$;

-- A latitude/longitude pair given by a request: finite numbers in range; refused otherwise.
CREATE OR REPLACE FUNCTION sefta_private.transport_check_point(p_latitude double precision, p_longitude double precision)
RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_latitude IS NULL OR p_longitude IS NULL OR p_latitude = 'NaN'::float8 OR p_longitude = 'NaN'::float8
     OR p_latitude < -90 OR p_latitude > 90 OR p_longitude < -180 OR p_longitude > 180 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الموقع غير صالح';
  END IF;
END
$$;

-- A finite number or null (NaN and infinities become null).
CREATE OR REPLACE FUNCTION sefta_private.transport_finite(p_value double precision) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN p_value IS NULL OR p_value = 'NaN'::float8 OR p_value IN ('Infinity'::float8, '-Infinity'::float8)
              THEN 'null'::jsonb ELSE to_jsonb(p_value) END
$$;

-- The students a driver carries: the live assignments naming the driver with transport switched on.
CREATE OR REPLACE FUNCTION sefta_private.transport_driver_assignments(p_driver_id text) RETURNS SETOF jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.data || jsonb_build_object('studentId', d.document_id)
    FROM public.sefta_documents d
   WHERE d.collection_path = 'transport_assignments'
     AND d.data ->> 'driverId' = p_driver_id
     AND d.data -> 'transportEnabled' = 'true'::jsonb
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   ORDER BY d.data ->> 'studentName', d.document_id
$$;

-- A roster row of an assignment (what the driver's and contractor's pages read).
CREATE OR REPLACE FUNCTION sefta_private.transport_roster_row(p_assignment jsonb) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT jsonb_build_object(
    'studentId', sefta_private.transport_text(p_assignment -> 'studentId'),
    'studentName', sefta_private.transport_text(p_assignment -> 'studentName'),
    'schoolId', sefta_private.transport_text(p_assignment -> 'schoolId'),
    'schoolName', sefta_private.transport_school_name(sefta_private.transport_text(p_assignment -> 'schoolId')),
    'gradeName', sefta_private.transport_text(p_assignment -> 'gradeName'),
    'sectionName', sefta_private.transport_text(p_assignment -> 'sectionName'),
    'driverId', sefta_private.transport_text(p_assignment -> 'driverId'),
    'homeLatitude', coalesce(p_assignment -> 'homeLatitude', 'null'::jsonb),
    'homeLongitude', coalesce(p_assignment -> 'homeLongitude', 'null'::jsonb))
$$;

-- Creates the sign-in account of a transport account (driver or contractor) for the username's login e-mail and
-- the given password (kept only as the account's hash) and answers its id. The username is lower-case Latin letters
-- and digits starting with a letter; one already used by an account or a users record is refused (23505).
CREATE OR REPLACE FUNCTION sefta_private.transport_create_account(p_role text, p_username text, p_password text,
                                                                 p_full_name text, p_school_id text) RETURNS uuid
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_username text := lower(sefta_private.trim_ws(coalesce(p_username, '')));
  v_email text;
BEGIN
  IF v_username !~ '^[a-z][a-z0-9]{3,31}$' THEN
    PERFORM sefta_private.transport_refuse('22023', 'اسم المستخدم غير صالح');
  END IF;
  IF length(coalesce(p_password, '')) < 6 THEN
    PERFORM sefta_private.transport_refuse('22023', 'كلمة المرور يجب ألا تقل عن 6 أحرف');
  END IF;
  v_email := sefta_private.username_to_email(v_username);
  PERFORM pg_advisory_xact_lock(hashtext('sefta.username:' || v_email));
  IF EXISTS (SELECT 1 FROM auth.users u WHERE lower(u.email) = v_email)
     OR EXISTS (SELECT 1 FROM public.sefta_documents d
                 WHERE d.collection_path = 'users'
                   AND (lower(d.data ->> 'username') = v_username OR lower(d.data ->> 'email') = v_email)) THEN
    PERFORM sefta_private.transport_refuse('23505', 'اسم المستخدم مستخدم مسبقاً');
  END IF;
  RETURN sefta_private.create_auth_user(
    v_email, p_password, jsonb_build_object('full_name', p_full_name),
    jsonb_build_object('created_by', coalesce(auth.uid()::text, 'service'), 'created_for_role', p_role,
                       'created_for_school_ids', jsonb_build_array(p_school_id)));
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.transport_create_account(text, text, text, text, text),
  sefta_private.transport_caller_record_id(text, text, text),
  sefta_private.transport_caller_record_id_of(sefta_private.caller, text, text, text),
  sefta_private.transport_caller_contractor_id_of(sefta_private.caller), sefta_private.transport_caller_driver_id_of(sefta_private.caller),
  sefta_private.transport_staff_schools_of(sefta_private.caller),
  sefta_private.transport_text(jsonb), sefta_private.transport_id_part(text),
  sefta_private.transport_refuse(text, text), sefta_private.transport_id(text, text), sefta_private.transport_doc(text),
  sefta_private.transport_put(text, text, jsonb), sefta_private.transport_now_text(), sefta_private.transport_today(),
  sefta_private.transport_text_list(jsonb), sefta_private.transport_schools_of(jsonb), sefta_private.transport_school(text),
  sefta_private.transport_school_name(text), sefta_private.transport_school_enabled(text),
  sefta_private.transport_caller_contractor_id(), sefta_private.transport_caller_driver_id(),
  sefta_private.transport_staff_schools(), sefta_private.transport_require_contractor(text),
  sefta_private.transport_require_contractor_school(text, text, boolean), sefta_private.transport_contractor_driver(text, text, text),
  sefta_private.transport_require_driver(text), sefta_private.transport_student(text, text),
  sefta_private.transport_student_name(jsonb), sefta_private.transport_person_name(jsonb, text),
  sefta_private.transport_require_student(text, text), sefta_private.transport_check_point(double precision, double precision),
  sefta_private.transport_finite(double precision), sefta_private.transport_driver_assignments(text),
  sefta_private.transport_roster_row(jsonb)
  FROM PUBLIC, anon, authenticated;
-- The rules call these three as the caller.
GRANT EXECUTE ON FUNCTION sefta_private.transport_caller_contractor_id(), sefta_private.transport_caller_driver_id(),
  sefta_private.transport_staff_schools()
  TO authenticated, service_role;
