-- Staff attendance: collection ostrel_teacher_attendance (ostrel_teacher_attendance/<id>, one record per
-- school, teacher and day; id = part(schoolId) "_" part(teacherId) "_" dateKey, where part() replaces every
-- character outside A-Z a-z 0-9 "_" "-" by "_").
--
-- Reading:  reception (accounts that resolve to "inquiry"), managers, monitors and the accounts department
--           (owners and founders) read the records of their own schools; the system administrator reads all
--           (10_documents). Teachers, students and everybody else read none.
-- Writing:  nobody writes the collection directly (no insert, update or delete rule) but the system
--           administrator. Reception and managers of the school write through the two procedures below,
--           which check the caller, the school, the teacher and the document id, and touch no other row.
-- Teachers: sefta_staff_attendance_teachers_v1 lists a school's teacher accounts to those who read its attendance,
--           with only what the pages show (no e-mail, no other key of the account).
-- Lessons:  sefta_teacher_day_lessons_v1 reads a teacher's timetable rows of one weekday (collection
--           schedules, read only) for the reception and managers of the school.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- One part of a record id: every character outside A-Z, a-z, 0-9, "_" and "-" becomes "_".
CREATE OR REPLACE FUNCTION sefta_private.staff_id_part(p_text text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT regexp_replace(coalesce(p_text, ''), '[^A-Za-z0-9_-]', '_', 'g')
$$;

CREATE OR REPLACE FUNCTION sefta_private.staff_attendance_id(p_school_id text, p_teacher_id text, p_date_key text)
RETURNS text LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.staff_id_part(p_school_id) || '_' || sefta_private.staff_id_part(p_teacher_id) || '_' || p_date_key
$$;

-- The elements of a JSON list as trimmed texts, empty ones dropped; none for anything that is not a list.
CREATE OR REPLACE FUNCTION sefta_private.staff_text_list(p_value jsonb) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(array_agg(t), '{}')
    FROM (SELECT sefta_private.trim_ws(e.value #>> '{}') AS t
            FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_value) = 'array' THEN p_value ELSE '[]'::jsonb END) AS e(value)
           WHERE jsonb_typeof(e.value) IN ('string', 'number')) s
   WHERE t <> ''
$$;

-- A day key "yyyy-MM-dd" naming a real calendar day, as a date; null for anything else.
CREATE OR REPLACE FUNCTION sefta_private.staff_day(p_date_key text) RETURNS date
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_day date;
BEGIN
  IF p_date_key IS NULL OR p_date_key !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN
    RETURN NULL;
  END IF;
  BEGIN
    v_day := to_date(p_date_key, 'YYYY-MM-DD');
  EXCEPTION WHEN others THEN
    RETURN NULL;
  END;
  IF to_char(v_day, 'YYYY-MM-DD') <> p_date_key THEN
    RETURN NULL;
  END IF;
  RETURN v_day;
END
$$;

-- An ISO-8601 time text as a moment; null for "" or null; raises for any other text that is not a time.
CREATE OR REPLACE FUNCTION sefta_private.staff_moment(p_text text, p_label text) RETURNS timestamptz
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
DECLARE
  v_at timestamptz;
BEGIN
  IF p_text IS NULL OR sefta_private.trim_ws(p_text) = '' THEN
    RETURN NULL;
  END IF;
  IF p_text !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = p_label || ' ليس وقتاً صالحاً';
  END IF;
  BEGIN
    v_at := p_text::timestamptz;
  EXCEPTION WHEN others THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = p_label || ' ليس وقتاً صالحاً';
  END;
  RETURN v_at;
END
$$;

-- The role an account works in, as the sign-in gate resolves it: founders first; then accountType (when the key
-- is there), else appRole, when it says "inquiry" or "examCommittee"; then the committee flag; then role.
CREATE OR REPLACE FUNCTION sefta_private.staff_resolved_role(p_profile jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE
    WHEN p_profile IS NULL THEN ''
    WHEN p_profile ->> 'role' = 'founder'
      OR (CASE WHEN p_profile ? 'appRole' AND jsonb_typeof(p_profile -> 'appRole') <> 'null'
               THEN p_profile ->> 'appRole' ELSE p_profile ->> 'accountType' END) = 'founder'
      OR p_profile -> 'isFounder' = 'true'::jsonb THEN 'founder'
    WHEN (CASE WHEN p_profile ? 'accountType' AND jsonb_typeof(p_profile -> 'accountType') <> 'null'
               THEN p_profile ->> 'accountType' ELSE p_profile ->> 'appRole' END) IN ('inquiry', 'examCommittee')
      THEN (CASE WHEN p_profile ? 'accountType' AND jsonb_typeof(p_profile -> 'accountType') <> 'null'
                 THEN p_profile ->> 'accountType' ELSE p_profile ->> 'appRole' END)
    WHEN p_profile -> 'committeeAccount' = 'true'::jsonb THEN 'examCommittee'
    ELSE coalesce(p_profile ->> 'role', '')
  END
$$;

-- The schools whose staff attendance the caller reads: an active reception, manager, monitor, owner or founder
-- account's own schools; none for everybody else.
CREATE OR REPLACE FUNCTION sefta_private.staff_attendance_read_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_is_active_of(p_caller) THEN
    RETURN '{}';
  END IF;
  IF sefta_private.staff_resolved_role((p_caller).profile) IN ('inquiry', 'manager', 'monitor', 'investor', 'founder') THEN
    RETURN sefta_private.caller_school_ids_of(p_caller);
  END IF;
  RETURN '{}';
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.staff_attendance_read_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.staff_attendance_read_schools_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.staff_attendance_read_schools_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- True when the caller keeps the register of this school: its reception or its manager (or the administrator).
CREATE OR REPLACE FUNCTION sefta_private.staff_attendance_writer(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF p_school_id IS NULL OR p_school_id = '' THEN
    RETURN false;
  END IF;
  IF sefta_private.is_super_admin() THEN
    RETURN true;
  END IF;
  RETURN sefta_private.caller_is_active()
     AND sefta_private.staff_resolved_role(sefta_private.caller_profile()) IN ('inquiry', 'manager')
     AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.staff_attendance_reader(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN p_school_id IS NOT NULL AND p_school_id <> ''
     AND (sefta_private.is_super_admin() OR p_school_id = ANY (sefta_private.staff_attendance_read_schools()));
END
$$;

-- The users record of a teacher of the school (role "teacher" once trimmed, not deleted, the school its trimmed
-- schoolId or one of its schoolIds), or null.
CREATE OR REPLACE FUNCTION sefta_private.staff_school_teacher(p_school_id text, p_teacher_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.data FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.document_id = p_teacher_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND sefta_private.trim_ws(d.data ->> 'role') = 'teacher'
     AND (sefta_private.trim_ws(CASE WHEN jsonb_typeof(d.data -> 'schoolId') IN ('string', 'number')
                                     THEN d.data ->> 'schoolId' END) = p_school_id
          OR p_school_id = ANY (sefta_private.staff_text_list(d.data -> 'schoolIds')))
$$;

CREATE OR REPLACE FUNCTION sefta_private.staff_teacher_name(p_teacher jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(p_teacher ->> 'fullName', ''), nullif(p_teacher ->> 'name', ''), 'مدرس')
$$;

CREATE OR REPLACE FUNCTION sefta_private.staff_refuse(p_code text, p_message text) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = p_code, MESSAGE = p_message;
END
$$;

-- A record id is the one the school, teacher and day make, holds no "/", and is not already taken by the record of
-- another school or teacher (two ids can meet after their characters are replaced): the stored record's own
-- schoolId and teacherId must be the ones written.
CREATE OR REPLACE FUNCTION sefta_private.staff_check_id(p_document_id text, p_school_id text, p_teacher_id text,
                                                        p_date_key text, p_stored jsonb) RETURNS void
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
BEGIN
  IF p_document_id IS NULL OR p_document_id = '' OR strpos(p_document_id, '/') > 0
     OR p_document_id <> sefta_private.staff_attendance_id(p_school_id, p_teacher_id, p_date_key) THEN
    PERFORM sefta_private.staff_refuse('22023', 'معرف سجل الحضور لا يطابق المدرسة والمدرس واليوم');
  END IF;
  IF p_stored IS NOT NULL AND coalesce(p_stored -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND (p_stored ->> 'schoolId' IS DISTINCT FROM p_school_id OR p_stored ->> 'teacherId' IS DISTINCT FROM p_teacher_id) THEN
    PERFORM sefta_private.staff_refuse('23505', 'معرف سجل الحضور محجوز لسجل مدرس أو مدرسة أخرى');
  END IF;
END
$$;

-- A time of the record belongs to its day: no earlier than 14 hours before the day's start in UTC and no later than
-- 14 hours after its end (every time zone's day lies inside), and not in the future (five minutes of clock skew).
CREATE OR REPLACE FUNCTION sefta_private.staff_check_moment(p_at timestamptz, p_day date, p_label text) RETURNS void
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
DECLARE
  v_start timestamptz := (p_day::timestamp AT TIME ZONE 'UTC');
BEGIN
  IF p_at IS NULL THEN
    RETURN;
  END IF;
  IF p_at < v_start - interval '14 hours' OR p_at > v_start + interval '38 hours' THEN
    PERFORM sefta_private.staff_refuse('22023', p_label || ' لا يقع في يوم السجل');
  END IF;
  IF p_at > now() + interval '5 minutes' THEN
    PERFORM sefta_private.staff_refuse('22023', p_label || ' لا يكون في المستقبل');
  END IF;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures

-- Writes one record: p_action "upsert" lays the keys of p_data over the stored record (p_merge false: replaces it),
-- "delete" removes it (p_data then carries schoolId alone). Answers {"documentId", "action", "written"}.
-- What is checked: the caller keeps the school's register; the id is the school's, teacher's and day's own and
-- holds no "/"; an id taken by another school's or teacher's record is refused; the teacher is a teacher of the
-- school; the keys are the record's keys; the status, lessons and times agree with each other; times belong to the
-- record's day and arrival and leaving times are written only for a day within one day of today (the register
-- takes them only for today). teacherName comes from the teacher's account, updatedAt and updatedBy from the server.
CREATE OR REPLACE FUNCTION public.sefta_inquiry_attendance_write(p_document_id text, p_data jsonb,
                                                                 p_merge boolean DEFAULT true,
                                                                 p_action text DEFAULT 'upsert') RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_allowed text[] := ARRAY['schoolId', 'teacherId', 'teacherName', 'dateKey', 'status', 'absentLessons',
                            'absentLessonCount', 'checkInAt', 'checkOutAt', 'updatedAt', 'updatedBy'];
  v_lesson_keys text[] := ARRAY['subject', 'gradeName', 'sectionName', 'lessonIndex', 'startTimeText', 'endTimeText'];
  v_school text;
  v_teacher text;
  v_date text;
  v_day date;
  v_path text;
  v_stored jsonb;
  v_teacher_data jsonb;
  v_key text;
  v_status text;
  v_lessons jsonb;
  v_in timestamptz;
  v_out timestamptz;
  v_new jsonb;
  v_result jsonb;
BEGIN
  IF p_action IS NULL OR p_action NOT IN ('upsert', 'delete') THEN
    PERFORM sefta_private.staff_refuse('22023', 'عملية غير معروفة على سجل الحضور');
  END IF;
  IF p_data IS NULL OR jsonb_typeof(p_data) <> 'object' OR jsonb_typeof(p_data -> 'schoolId') IS DISTINCT FROM 'string' THEN
    PERFORM sefta_private.staff_refuse('22023', 'بيانات سجل الحضور غير صالحة');
  END IF;
  v_school := p_data ->> 'schoolId';
  IF p_document_id IS NULL OR p_document_id = '' OR strpos(p_document_id, '/') > 0 THEN
    PERFORM sefta_private.staff_refuse('22023', 'معرف سجل الحضور غير صالح');
  END IF;
  IF NOT sefta_private.staff_attendance_writer(v_school) THEN
    PERFORM sefta_private.staff_refuse('42501', 'تسجيل حضور المدرسين من صلاحية استعلامات المدرسة أو مديرها فقط');
  END IF;
  v_path := 'ostrel_teacher_attendance/' || p_document_id;
  -- The same lock as the details' save, which judges what it read against what is stored.
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;

  IF p_action = 'delete' THEN
    IF v_stored IS NULL THEN
      RETURN jsonb_build_object('documentId', p_document_id, 'action', 'delete', 'written', false);
    END IF;
    IF v_stored ->> 'schoolId' IS DISTINCT FROM v_school THEN
      PERFORM sefta_private.staff_refuse('42501', 'سجل الحضور لا يتبع هذه المدرسة');
    END IF;
    DELETE FROM public.sefta_documents d WHERE d.path = v_path;
    RETURN jsonb_build_object('documentId', p_document_id, 'action', 'delete', 'written', true);
  END IF;

  FOR v_key IN SELECT jsonb_object_keys(p_data) LOOP
    IF NOT (v_key = ANY (v_allowed)) THEN
      PERFORM sefta_private.staff_refuse('22023', 'حقل غير مسموح في سجل الحضور: ' || v_key);
    END IF;
  END LOOP;
  IF jsonb_typeof(p_data -> 'teacherId') IS DISTINCT FROM 'string' OR p_data ->> 'teacherId' = '' THEN
    PERFORM sefta_private.staff_refuse('22023', 'معرف المدرس غير صالح');
  END IF;
  v_teacher := p_data ->> 'teacherId';
  v_date := p_data ->> 'dateKey';
  v_day := sefta_private.staff_day(v_date);
  IF v_day IS NULL THEN
    PERFORM sefta_private.staff_refuse('22023', 'تاريخ سجل الحضور غير صالح');
  END IF;
  PERFORM sefta_private.staff_check_id(p_document_id, v_school, v_teacher, v_date, v_stored);
  v_teacher_data := sefta_private.staff_school_teacher(v_school, v_teacher);
  IF v_teacher_data IS NULL THEN
    PERFORM sefta_private.staff_refuse('22023', 'المدرس غير مرتبط بهذه المدرسة');
  END IF;

  v_status := p_data ->> 'status';
  IF v_status IS NULL OR v_status NOT IN ('present', 'absent', 'leave') THEN
    PERFORM sefta_private.staff_refuse('22023', 'حالة الحضور غير صالحة');
  END IF;
  v_lessons := coalesce(p_data -> 'absentLessons', '[]'::jsonb);
  IF jsonb_typeof(v_lessons) <> 'array' OR jsonb_array_length(v_lessons) > 40
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(v_lessons) l(v)
                 WHERE jsonb_typeof(l.v) <> 'object'
                    OR EXISTS (SELECT 1 FROM jsonb_object_keys(l.v) k WHERE NOT (k = ANY (v_lesson_keys)))) THEN
    PERFORM sefta_private.staff_refuse('22023', 'حصص الغياب غير صالحة');
  END IF;
  IF v_status <> 'absent' AND jsonb_array_length(v_lessons) > 0 THEN
    PERFORM sefta_private.staff_refuse('22023', 'حصص الغياب تُسجّل ليوم الغياب فقط');
  END IF;
  IF p_data ? 'absentLessonCount'
     AND (p_data -> 'absentLessonCount') IS DISTINCT FROM to_jsonb(jsonb_array_length(v_lessons)) THEN
    PERFORM sefta_private.staff_refuse('22023', 'عدد حصص الغياب لا يطابق الحصص');
  END IF;
  v_in := sefta_private.staff_moment(p_data ->> 'checkInAt', 'وقت الدخول');
  v_out := sefta_private.staff_moment(p_data ->> 'checkOutAt', 'وقت الخروج');
  IF v_status <> 'present' AND (v_in IS NOT NULL OR v_out IS NOT NULL) THEN
    PERFORM sefta_private.staff_refuse('22023', 'أوقات الدخول والخروج تُسجّل ليوم الحضور فقط');
  END IF;
  IF v_in IS NOT NULL AND v_out IS NOT NULL AND v_out < v_in THEN
    PERFORM sefta_private.staff_refuse('22023', 'وقت الخروج لا يسبق وقت الدخول');
  END IF;
  IF (v_in IS NOT NULL OR v_out IS NOT NULL) AND abs(v_day - (now() AT TIME ZONE 'UTC')::date) > 1 THEN
    PERFORM sefta_private.staff_refuse('22023', 'يُسجَّل الدخول والخروج لليوم الحالي فقط');
  END IF;
  PERFORM sefta_private.staff_check_moment(v_in, v_day, 'وقت الدخول');
  PERFORM sefta_private.staff_check_moment(v_out, v_day, 'وقت الخروج');

  v_new := p_data || jsonb_build_object(
    'teacherName', sefta_private.staff_teacher_name(v_teacher_data),
    'updatedAt', sefta_private.iso_utc_text(now()),
    'updatedBy', auth.uid()::text);
  IF p_data ? 'absentLessons' OR v_status <> 'present' THEN
    v_new := v_new || jsonb_build_object('absentLessons', v_lessons, 'absentLessonCount', jsonb_array_length(v_lessons));
  END IF;

  INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
  VALUES (v_path, 'ostrel_teacher_attendance', p_document_id, v_new, now())
  ON CONFLICT (path) DO UPDATE
     SET data = CASE WHEN coalesce(p_merge, true) AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                     THEN d.data || EXCLUDED.data ELSE EXCLUDED.data END,
         updated_at = EXCLUDED.updated_at
  RETURNING d.data INTO v_result;
  RETURN jsonb_build_object('documentId', p_document_id, 'action', 'upsert', 'written', true);
END
$$;

-- A value of one of the three detail keys as the pages compare it: notes as text ("" when none), a time as a moment.
CREATE OR REPLACE FUNCTION sefta_private.staff_detail_value(p_key text, p_value jsonb) RETURNS jsonb
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT CASE WHEN p_key = 'notes'
              THEN to_jsonb(CASE WHEN jsonb_typeof(p_value) IN ('string', 'number') THEN p_value #>> '{}' ELSE '' END)
              ELSE coalesce(to_jsonb(sefta_private.iso_moment_of(p_value)), 'null'::jsonb) END
$$;

-- The details of a school's teacher on a day: p_changes holds some of notes (text), checkInAt and checkOutAt
-- (ISO-8601 texts, or null / "" for none, stored as ""). The record is created when the day has none: status
-- "present" when it then holds a time, else "" (a day with notes only), no lessons, the teacher's name from the
-- account; the stored status and lessons stay. The times may be those of any earlier day (they are corrections);
-- the leaving time the record ends with is not before its arrival time.
-- p_read null: every key of p_changes is written (the first form of the save, kept for older clients).
-- p_read an object: the values the page read for the keys it changed. Under a lock of the record, a key whose stored
-- value is already the one sent is left as it is (a retry after a lost answer, or the same change by someone
-- else); any other key whose stored value is no longer the one read (someone changed it since the page read it,
-- or cleared the day) refuses the whole save with 40001, so a save made on an old copy never undoes another
-- person's change. Keys not sent are never written.
CREATE OR REPLACE FUNCTION sefta_private.staff_attendance_details(p_school_id text, p_teacher_id text, p_date text,
                                                                  p_changes jsonb, p_read jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_day date;
  v_id text;
  v_path text;
  v_stored jsonb;
  v_live boolean;
  v_teacher_data jsonb;
  v_key text;
  v_value jsonb;
  v_patch jsonb := '{}'::jsonb;
  v_in timestamptz;
  v_out timestamptz;
  v_record jsonb;
BEGIN
  IF p_school_id IS NULL OR p_school_id = '' THEN
    PERFORM sefta_private.staff_refuse('22023', 'معرف المدرسة غير صالح');
  END IF;
  IF NOT sefta_private.staff_attendance_writer(p_school_id) THEN
    PERFORM sefta_private.staff_refuse('42501', 'تسجيل حضور المدرسين من صلاحية استعلامات المدرسة أو مديرها فقط');
  END IF;
  IF p_teacher_id IS NULL OR p_teacher_id = '' THEN
    PERFORM sefta_private.staff_refuse('22023', 'معرف المدرس غير صالح');
  END IF;
  v_day := sefta_private.staff_day(p_date);
  IF v_day IS NULL THEN
    PERFORM sefta_private.staff_refuse('22023', 'تاريخ سجل الحضور غير صالح');
  END IF;
  IF p_changes IS NULL OR jsonb_typeof(p_changes) <> 'object'
     OR (p_read IS NOT NULL AND jsonb_typeof(p_read) <> 'object')
     OR EXISTS (SELECT 1 FROM jsonb_each(p_changes) e
                 WHERE e.key NOT IN ('notes', 'checkInAt', 'checkOutAt')
                    OR jsonb_typeof(e.value) NOT IN ('string', 'null')) THEN
    PERFORM sefta_private.staff_refuse('22023', 'بيانات ملاحظات اليوم غير صالحة');
  END IF;
  IF length(coalesce(p_changes ->> 'notes', '')) > 4000 THEN
    PERFORM sefta_private.staff_refuse('22023', 'الملاحظات أطول من 4000 حرف');
  END IF;
  v_teacher_data := sefta_private.staff_school_teacher(p_school_id, p_teacher_id);
  IF v_teacher_data IS NULL THEN
    PERFORM sefta_private.staff_refuse('22023', 'المدرس غير مرتبط بهذه المدرسة');
  END IF;
  -- The times sent, checked before anything is read.
  PERFORM sefta_private.staff_check_moment(sefta_private.staff_moment(p_changes ->> 'checkInAt', 'وقت الدخول'), v_day, 'وقت الدخول');
  PERFORM sefta_private.staff_check_moment(sefta_private.staff_moment(p_changes ->> 'checkOutAt', 'وقت الخروج'), v_day, 'وقت الخروج');

  v_id := sefta_private.staff_attendance_id(p_school_id, p_teacher_id, p_date);
  v_path := 'ostrel_teacher_attendance/' || v_id;
  -- The record may not exist yet: a row lock alone would lock nothing.
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  PERFORM sefta_private.staff_check_id(v_id, p_school_id, p_teacher_id, p_date, v_stored);
  v_live := v_stored IS NOT NULL AND coalesce(v_stored -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF NOT v_live THEN
    v_stored := '{}'::jsonb;
  END IF;

  FOR v_key IN SELECT e.key FROM jsonb_each(p_changes) e ORDER BY e.key LOOP
    v_value := CASE WHEN v_key = 'notes' THEN to_jsonb(coalesce(p_changes ->> 'notes', ''))
                    WHEN sefta_private.staff_moment(p_changes ->> v_key, '') IS NULL THEN '""'::jsonb
                    ELSE to_jsonb(sefta_private.iso_utc_text(sefta_private.staff_moment(p_changes ->> v_key, ''))) END;
    IF p_read IS NOT NULL THEN
      CONTINUE WHEN sefta_private.staff_detail_value(v_key, v_stored -> v_key) = sefta_private.staff_detail_value(v_key, v_value);
      IF sefta_private.staff_detail_value(v_key, v_stored -> v_key) <> sefta_private.staff_detail_value(v_key, p_read -> v_key) THEN
        RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تغيّر سجل حضور المدرس منذ فتحه، أعد التحميل', DETAIL = v_key;
      END IF;
    END IF;
    v_patch := v_patch || jsonb_build_object(v_key, v_value);
  END LOOP;

  v_record := v_stored || v_patch;
  v_in := sefta_private.iso_moment_of(v_record -> 'checkInAt');
  v_out := sefta_private.iso_moment_of(v_record -> 'checkOutAt');
  IF v_in IS NOT NULL AND v_out IS NOT NULL AND v_out < v_in THEN
    PERFORM sefta_private.staff_refuse('22023', 'وقت الخروج لا يسبق وقت الدخول');
  END IF;
  IF v_patch = '{}'::jsonb THEN
    RETURN jsonb_build_object('documentId', v_id, 'written', false);
  END IF;

  v_patch := v_patch || jsonb_build_object('updatedAt', sefta_private.iso_utc_text(now()), 'updatedBy', auth.uid()::text);
  IF NOT v_live THEN
    INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
    VALUES (v_path, 'ostrel_teacher_attendance', v_id,
            jsonb_build_object('schoolId', p_school_id, 'teacherId', p_teacher_id,
                               'teacherName', sefta_private.staff_teacher_name(v_teacher_data), 'dateKey', p_date,
                               'status', CASE WHEN v_in IS NOT NULL OR v_out IS NOT NULL THEN 'present' ELSE '' END,
                               'absentLessons', '[]'::jsonb, 'absentLessonCount', 0, 'notes', '', 'checkInAt', '',
                               'checkOutAt', '') || v_patch, now())
    ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  ELSE
    UPDATE public.sefta_documents d SET data = d.data || v_patch, updated_at = now() WHERE d.path = v_path;
  END IF;
  RETURN jsonb_build_object('documentId', v_id, 'written', true);
END
$$;

-- The first form of the save: the notes and both times, all written (p_check_in / p_check_out: ISO-8601 texts, or
-- null for none).
CREATE OR REPLACE FUNCTION public.sefta_attendance_details_v1(p_school_id text, p_teacher_id text, p_date text,
                                                              p_notes text, p_check_in text DEFAULT NULL,
                                                              p_check_out text DEFAULT NULL) RETURNS jsonb
LANGUAGE sql SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.staff_attendance_details(p_school_id, p_teacher_id, p_date,
           jsonb_build_object('notes', coalesce(p_notes, ''), 'checkInAt', p_check_in, 'checkOutAt', p_check_out), NULL)
$$;

-- The save of a page that read the day's details earlier: p_changes only the keys it changed, p_read the values it
-- read for them (a key the record did not hold: null or absent). Answers {documentId, written}: written false
-- when the record already held every value sent.
CREATE OR REPLACE FUNCTION public.sefta_attendance_details_v2(p_school_id text, p_teacher_id text, p_date text,
                                                              p_changes jsonb, p_read jsonb) RETURNS jsonb
LANGUAGE sql SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.staff_attendance_details(p_school_id, p_teacher_id, p_date, p_changes, coalesce(p_read, '{}'::jsonb))
$$;

-- The teacher accounts of a school, oldest first, for those who read its staff attendance: every users record whose
-- trimmed role is "teacher", not deleted and not marked isActive false, that names the school in its trimmed
-- schoolId or in schoolIds. Each entry: id (the record's id), fullName, name (texts, "" when missing),
-- inSchoolIds / inSchoolId (which key names the school), archived (the school is among archivedSchoolIds) and
-- personKey (a digest of the account's fold key: the same for two records of one person, and no e-mail given out).
CREATE OR REPLACE FUNCTION public.sefta_staff_attendance_teachers_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.staff_attendance_reader(p_school_id) THEN
    PERFORM sefta_private.staff_refuse('42501', 'لا تملك صلاحية عرض مدرسي هذه المدرسة');
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'id', t.document_id,
             'fullName', CASE WHEN jsonb_typeof(t.data -> 'fullName') IN ('string', 'number') THEN t.data ->> 'fullName' ELSE '' END,
             'name', CASE WHEN jsonb_typeof(t.data -> 'name') IN ('string', 'number') THEN t.data ->> 'name' ELSE '' END,
             'inSchoolIds', p_school_id = ANY (sefta_private.staff_text_list(t.data -> 'schoolIds')),
             'inSchoolId', sefta_private.trim_ws(CASE WHEN jsonb_typeof(t.data -> 'schoolId') IN ('string', 'number')
                                                      THEN t.data ->> 'schoolId' END) = p_school_id,
             'archived', p_school_id = ANY (sefta_private.staff_text_list(t.data -> 'archivedSchoolIds')),
             'personKey', md5(CASE
                 WHEN lower(sefta_private.trim_ws(t.data ->> 'email')) <> '' THEN 'email:' || lower(sefta_private.trim_ws(t.data ->> 'email'))
                 WHEN sefta_private.trim_ws(t.data ->> 'uid') <> '' THEN 'uid:' || sefta_private.trim_ws(t.data ->> 'uid')
                 ELSE 'doc:' || t.document_id END))
           ORDER BY t.created_at, t.document_id)
      FROM public.sefta_documents t
     WHERE t.collection_path = 'users'
       AND coalesce(t.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(t.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
       AND sefta_private.trim_ws(t.data ->> 'role') = 'teacher'
       AND (sefta_private.trim_ws(CASE WHEN jsonb_typeof(t.data -> 'schoolId') IN ('string', 'number')
                                       THEN t.data ->> 'schoolId' END) = p_school_id
            OR p_school_id = ANY (sefta_private.staff_text_list(t.data -> 'schoolIds')))), '[]'::jsonb);
END
$$;

-- A teacher's timetable rows of one weekday in a school (collection schedules, read only), for the school's
-- reception and managers: rows whose trimmed teacherId (ownerId when the row has no teacherId) is the teacher and
-- whose dayName is exactly the given name, with the fields a missed lesson keeps. Doubles are left to the caller,
-- which links each lesson once.
CREATE OR REPLACE FUNCTION public.sefta_teacher_day_lessons_v1(p_school_id text, p_teacher_id text, p_day_name text)
RETURNS jsonb LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.staff_attendance_writer(p_school_id) THEN
    PERFORM sefta_private.staff_refuse('42501', 'تسجيل حضور المدرسين من صلاحية استعلامات المدرسة أو مديرها فقط');
  END IF;
  IF p_teacher_id IS NULL OR sefta_private.trim_ws(p_teacher_id) = '' THEN
    RETURN '[]'::jsonb;
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_strip_nulls(jsonb_build_object(
             'subject', s.data -> 'subject', 'gradeName', s.data -> 'gradeName', 'sectionName', s.data -> 'sectionName',
             'lessonIndex', s.data -> 'lessonIndex', 'startTimeText', s.data -> 'startTimeText',
             'timeText', s.data -> 'timeText', 'endTimeText', s.data -> 'endTimeText'))
           ORDER BY s.created_at, s.document_id)
      FROM public.sefta_documents s
     WHERE s.collection_path = 'schedules'
       AND s.data @> jsonb_build_object('schoolId', p_school_id)
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND s.data ->> 'dayName' = p_day_name
       AND sefta_private.trim_ws(CASE WHEN s.data ? 'teacherId' THEN s.data ->> 'teacherId' ELSE s.data ->> 'ownerId' END)
           = p_teacher_id), '[]'::jsonb);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.staff_text_list(jsonb), sefta_private.staff_id_part(text), sefta_private.staff_attendance_id(text, text, text),
  sefta_private.staff_day(text), sefta_private.staff_moment(text, text), sefta_private.staff_resolved_role(jsonb),
  sefta_private.staff_attendance_read_schools(), sefta_private.staff_attendance_writer(text),
  sefta_private.staff_attendance_reader(text), sefta_private.staff_school_teacher(text, text),
  sefta_private.staff_teacher_name(jsonb), sefta_private.staff_refuse(text, text),
  sefta_private.staff_check_id(text, text, text, text, jsonb), sefta_private.staff_check_moment(timestamptz, date, text),
  sefta_private.staff_detail_value(text, jsonb)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.staff_text_list(jsonb), sefta_private.staff_id_part(text), sefta_private.staff_attendance_id(text, text, text),
  sefta_private.staff_day(text), sefta_private.staff_moment(text, text), sefta_private.staff_resolved_role(jsonb),
  sefta_private.staff_attendance_read_schools(), sefta_private.staff_attendance_writer(text),
  sefta_private.staff_attendance_reader(text), sefta_private.staff_school_teacher(text, text),
  sefta_private.staff_teacher_name(jsonb), sefta_private.staff_refuse(text, text),
  sefta_private.staff_check_id(text, text, text, text, jsonb), sefta_private.staff_check_moment(timestamptz, date, text),
  sefta_private.staff_detail_value(text, jsonb)
  TO authenticated, service_role;
-- The save itself is reached only through its two public forms.
REVOKE EXECUTE ON FUNCTION sefta_private.staff_attendance_details(text, text, text, jsonb, jsonb)
  FROM PUBLIC, anon, authenticated, service_role;

REVOKE EXECUTE ON FUNCTION public.sefta_inquiry_attendance_write(text, jsonb, boolean, text),
  public.sefta_attendance_details_v1(text, text, text, text, text, text),
  public.sefta_attendance_details_v2(text, text, text, jsonb, jsonb), public.sefta_staff_attendance_teachers_v1(text),
  public.sefta_teacher_day_lessons_v1(text, text, text)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_inquiry_attendance_write(text, jsonb, boolean, text),
  public.sefta_attendance_details_v1(text, text, text, text, text, text),
  public.sefta_attendance_details_v2(text, text, text, jsonb, jsonb), public.sefta_staff_attendance_teachers_v1(text),
  public.sefta_teacher_day_lessons_v1(text, text, text)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_staff_attendance_read ON public.sefta_documents;
CREATE POLICY sefta_staff_attendance_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'ostrel_teacher_attendance'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.staff_attendance_read_schools())::text[]));
