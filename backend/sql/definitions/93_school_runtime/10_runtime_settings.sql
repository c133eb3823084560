-- A school's runtime settings (collection school_runtime_settings, document id = the school id) and each teacher's
-- own messaging switch (collection teacher_chat_settings, id = <school id>_<teacher uid>).
--
-- Reading:  the school's active managers, teachers, exam committees and monitors (reception accounts excluded) read
--           its settings document; the system administrator reads every one. A teacher reads their own chat switches.
-- Writing:  nobody writes either collection directly (the administrator included; a trigger refuses it):
--           sefta_runtime_settings_write_app_v1 stores the settings, sefta_runtime_settings_save_changes_v1 the keys
--           a writer changed on a copy read earlier (refused when another writer changed one of them meanwhile),
--           sefta_teacher_chat_toggle_v1 a teacher's switch.
-- Asking:   sefta_runtime_sending_open_v1 answers whether the school's teachers may send lesson content (p_plan
--           false) or plan files (p_plan true) now.
--
-- Who changes which setting. Every writer sends back the whole map it read (with the panel's defaults filled in),
-- so a key's presence is not a change: a key counts as changed when its value differs from the stored value, or
-- from the key's default when nothing is stored. Only changed keys are judged:
--   sending (manualClosed, scheduleEnabled, pauseStartsAt, pauseEndsAt): managers, monitors, exam committees;
--   absence push (absencePushEnabled, absenceEndAt), page exemptions, Instagram invitation: managers;
--   plan deadline (planDeadlineEnabled, planPublishedAt, planClosesAt): exam committees;
--   result-card template, the older subjectsWithoutPages list: the system administrator only.
-- The system administrator may change everything. The write merges at the top level (no writer removes a key),
-- drops the document layer's meta keys (every key starting with "_") and refuses keys it does not know; schoolId,
-- updatedAt and updatedBy are the server's.
--
-- Time. The daily pause is judged in the schools' local time: the IANA zone of the deployment setting
-- school_time_zone (sefta_set_deployment_setting_v1), or Asia/Baghdad when it is not set (the one zone of the whole
-- system: transport's trip days and the program's own "today" of those pages follow it too). The pause covers its start minute
-- and ends before its end minute ([start, end)); an end not later than the start runs across midnight, so equal
-- times pause the whole day. The plan deadline is a moment (UTC text), the zone plays no part in it: from
-- planClosesAt on (that moment included) plans are closed while planDeadlineEnabled is true. Plan uploads follow
-- only the deadline; the manual closing and the daily pause concern preparations and quizzes.
--
-- The school record's teacherLessonSubmissionEnabled follows the manual closing: false while sending is closed now,
-- true otherwise, also in the daily-pause mode (whether the pause holds is asked at the moment of sending, so the
-- school's cards do not show a closing that lasts only part of the day).

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The schools' zone, in which their days and times of day are read: the deployment setting school_time_zone when it
-- names a zone the server knows, else Asia/Baghdad.
CREATE OR REPLACE FUNCTION sefta_private.school_runtime_zone() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_name text := sefta_private.trim_ws((SELECT s.value FROM sefta_private.deployment_settings s WHERE s.key = 'school_time_zone'));
BEGIN
  IF v_name <> '' AND EXISTS (SELECT 1 FROM pg_catalog.pg_timezone_names z WHERE z.name = v_name) THEN
    RETURN v_name;
  END IF;
  RETURN 'Asia/Baghdad';
END
$$;

-- The minutes after midnight of an "HH:mm" text (24-hour, two digits each), or null for anything else.
CREATE OR REPLACE FUNCTION sefta_private.runtime_minute_of(p_value jsonb) RETURNS integer
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_value IS NULL OR jsonb_typeof(p_value) <> 'string' OR (p_value #>> '{}') !~ '^([01][0-9]|2[0-3]):[0-5][0-9]$' THEN
    RETURN NULL;
  END IF;
  RETURN split_part(p_value #>> '{}', ':', 1)::integer * 60 + split_part(p_value #>> '{}', ':', 2)::integer;
END
$$;

-- True when a minute of the day (0-1439) lies in the daily pause of the settings (start and end default to 13:00
-- and 00:00 as the settings panel shows them).
CREATE OR REPLACE FUNCTION sefta_private.runtime_pause_covers(p_settings jsonb, p_minute integer) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_start integer := coalesce(sefta_private.runtime_minute_of(p_settings -> 'pauseStartsAt'), 13 * 60);
  v_end integer := coalesce(sefta_private.runtime_minute_of(p_settings -> 'pauseEndsAt'), 0);
BEGIN
  IF v_end > v_start THEN
    RETURN p_minute >= v_start AND p_minute < v_end;
  END IF;
  RETURN p_minute >= v_start OR p_minute < v_end;
END
$$;

-- A UTC ISO-8601 text as a moment, or null when it is not one.
CREATE OR REPLACE FUNCTION sefta_private.runtime_moment_of(p_value jsonb) RETURNS timestamptz
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.iso_moment_of(p_value)
$$;

-- Whether sending is open at the moment p_at for settings p_settings and the school record p_school (either may be
-- null), the local time of day taken in p_zone. p_plan false: lesson content (closed now, or inside the daily
-- pause, closes it); p_plan true: plan files (the deadline closes them).
CREATE OR REPLACE FUNCTION sefta_private.runtime_sending_open_at(p_settings jsonb, p_school jsonb, p_plan boolean,
                                                                 p_at timestamptz, p_zone text) RETURNS boolean
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
DECLARE
  v_settings jsonb := CASE WHEN jsonb_typeof(p_settings) = 'object' THEN p_settings ELSE '{}'::jsonb END;
  v_local timestamp;
  v_closes timestamptz;
BEGIN
  IF p_plan THEN
    IF v_settings -> 'planDeadlineEnabled' IS DISTINCT FROM 'true'::jsonb THEN
      RETURN true;
    END IF;
    v_closes := sefta_private.runtime_moment_of(v_settings -> 'planClosesAt');
    RETURN v_closes IS NULL OR p_at < v_closes;
  END IF;
  IF v_settings -> 'scheduleEnabled' = 'true'::jsonb THEN
    -- The daily-pause mode: the pause alone decides (the settings panel shows this mode, not a closing).
    v_local := p_at AT TIME ZONE p_zone;
    RETURN NOT sefta_private.runtime_pause_covers(v_settings,
                                                  extract(hour FROM v_local)::integer * 60 + extract(minute FROM v_local)::integer);
  END IF;
  IF v_settings -> 'manualClosed' = 'true'::jsonb THEN
    RETURN false;
  END IF;
  -- A school closed before it had a settings document keeps its closing (the panel loads it as closed too).
  -- A record without the flag (or no record) is open: the comparison with a missing key is null, never the answer.
  RETURN NOT coalesce(jsonb_typeof(p_school) = 'object' AND p_school -> 'teacherLessonSubmissionEnabled' = 'false'::jsonb, false);
END
$$;

-- The value a settings key has when the document does not hold it, as the settings panel presents it.
CREATE OR REPLACE FUNCTION sefta_private.runtime_setting_default(p_key text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE p_key
    WHEN 'manualClosed' THEN 'false'::jsonb
    WHEN 'scheduleEnabled' THEN 'false'::jsonb
    WHEN 'pauseStartsAt' THEN '"13:00"'::jsonb
    WHEN 'pauseEndsAt' THEN '"00:00"'::jsonb
    WHEN 'absencePushEnabled' THEN 'false'::jsonb
    WHEN 'absenceEndAt' THEN '"13:00"'::jsonb
    WHEN 'pageExemptions' THEN '[]'::jsonb
    WHEN 'planDeadlineEnabled' THEN 'false'::jsonb
    WHEN 'instagramEnabled' THEN 'false'::jsonb
    WHEN 'instagramUrl' THEN '""'::jsonb
    WHEN 'instagramText' THEN '""'::jsonb
    WHEN 'resultCardTemplate' THEN 'null'::jsonb
    ELSE NULL
  END
$$;

-- The reason one settings value is refused (p_school_id: the school the settings belong to), or null when it is
-- sound. Unknown keys are refused.
CREATE OR REPLACE FUNCTION sefta_private.runtime_setting_problem(p_key text, p_value jsonb, p_school_id text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_item jsonb;
  v_k text;
  v_key text;
BEGIN
  CASE p_key
  WHEN 'manualClosed', 'scheduleEnabled', 'absencePushEnabled', 'planDeadlineEnabled', 'instagramEnabled' THEN
    IF jsonb_typeof(p_value) <> 'boolean' THEN
      RETURN 'قيمة غير صالحة في الإعدادات: ' || p_key;
    END IF;
  WHEN 'pauseStartsAt', 'pauseEndsAt', 'absenceEndAt' THEN
    IF sefta_private.runtime_minute_of(p_value) IS NULL THEN
      RETURN 'الوقت يكتب بالساعات والدقائق (00:00 إلى 23:59).';
    END IF;
  WHEN 'pageExemptions' THEN
    IF jsonb_typeof(p_value) <> 'array' OR jsonb_array_length(p_value) > 2000 THEN
      RETURN 'قائمة المواد المعفاة غير صالحة.';
    END IF;
    FOR v_item IN SELECT e.value FROM jsonb_array_elements(p_value) AS e(value) LOOP
      IF jsonb_typeof(v_item) <> 'object' OR jsonb_typeof(v_item -> 'gradeName') IS DISTINCT FROM 'string'
         OR jsonb_typeof(v_item -> 'subject') IS DISTINCT FROM 'string'
         OR length(v_item ->> 'gradeName') > 200 OR length(v_item ->> 'subject') > 200 THEN
        RETURN 'قائمة المواد المعفاة غير صالحة.';
      END IF;
      FOR v_k IN SELECT k FROM jsonb_object_keys(v_item) AS k LOOP
        IF v_k NOT IN ('gradeName', 'subject') THEN
          RETURN 'قائمة المواد المعفاة غير صالحة.';
        END IF;
      END LOOP;
    END LOOP;
  WHEN 'subjectsWithoutPages' THEN
    IF jsonb_typeof(p_value) <> 'array' OR jsonb_array_length(p_value) > 2000
       OR EXISTS (SELECT 1 FROM jsonb_array_elements(p_value) AS e(value)
                   WHERE jsonb_typeof(e.value) <> 'string' OR length(e.value #>> '{}') > 200) THEN
      RETURN 'قائمة المواد المعفاة غير صالحة.';
    END IF;
  WHEN 'planPublishedAt', 'planClosesAt' THEN
    IF jsonb_typeof(p_value) <> 'null' AND sefta_private.runtime_moment_of(p_value) IS NULL THEN
      RETURN 'موعد مهلة الخطط غير صالح.';
    END IF;
  WHEN 'instagramUrl' THEN
    IF jsonb_typeof(p_value) <> 'string' OR length(p_value #>> '{}') > 500
       OR ((p_value #>> '{}') <> ''
           AND (p_value #>> '{}') !~* '^https://(www\.|m\.)?instagram\.com(/[^[:space:]]*)?$') THEN
      RETURN 'رابط إنستغرام غير صالح: اكتب اسم الحساب أو رابطاً يبدأ بـ https://www.instagram.com/';
    END IF;
  WHEN 'instagramText' THEN
    IF jsonb_typeof(p_value) <> 'string' OR length(p_value #>> '{}') > 1000 THEN
      RETURN 'نص رسالة إنستغرام أطول من المسموح.';
    END IF;
  WHEN 'resultCardTemplate' THEN
    IF jsonb_typeof(p_value) = 'null' THEN
      RETURN NULL;
    END IF;
    IF jsonb_typeof(p_value) <> 'object' OR jsonb_typeof(p_value -> 'key') IS DISTINCT FROM 'string'
       OR octet_length(p_value::text) > 8192 THEN
      RETURN 'قالب النتائج غير صالح.';
    END IF;
    v_key := p_value ->> 'key';
    -- The template must be a file the school-file service stored for this very school as its result template.
    IF NOT EXISTS (SELECT 1 FROM sefta_private.school_files f
                    WHERE f.key = v_key AND f.school_id = p_school_id AND f.kind = 'resultTemplate') THEN
      RETURN 'ملف القالب غير موجود ضمن ملفات هذه المدرسة.';
    END IF;
  ELSE
    RETURN 'إعداد غير معروف: ' || p_key;
  END CASE;
  RETURN NULL;
END
$$;

-- The roles (as the sign-in gate resolves them) that may change a settings key; the administrator may change all.
CREATE OR REPLACE FUNCTION sefta_private.runtime_setting_writers(p_key text) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE
    WHEN p_key IN ('manualClosed', 'scheduleEnabled', 'pauseStartsAt', 'pauseEndsAt') THEN ARRAY['manager', 'monitor', 'examCommittee']
    WHEN p_key IN ('absencePushEnabled', 'absenceEndAt', 'pageExemptions', 'instagramEnabled', 'instagramUrl', 'instagramText')
      THEN ARRAY['manager']
    WHEN p_key IN ('planDeadlineEnabled', 'planPublishedAt', 'planClosesAt') THEN ARRAY['examCommittee']
    ELSE ARRAY[]::text[]
  END
$$;

-- The role the caller works in when it may keep the school's settings at all: 'superAdmin', or the resolved role of
-- an active manager, monitor (not reception) or exam committee of the school; null for everyone else.
CREATE OR REPLACE FUNCTION sefta_private.runtime_settings_writer_role(p_school_id text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_role text;
BEGIN
  IF NOT sefta_private.caller_is_active() THEN
    RETURN NULL;
  END IF;
  IF sefta_private.caller_role() = 'superAdmin' THEN
    RETURN 'superAdmin';
  END IF;
  v_role := sefta_private.staff_resolved_role(sefta_private.caller_profile());
  IF v_role IN ('manager', 'monitor', 'examCommittee') AND sefta_private.in_caller_schools(p_school_id) THEN
    RETURN v_role;
  END IF;
  RETURN NULL;
END
$$;

-- The schools whose settings documents the caller reads ('{}' for callers who read none; the administrator passes
-- through the table's own rule).
CREATE OR REPLACE FUNCTION sefta_private.caller_runtime_settings_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_is_active_of(p_caller)
     OR sefta_private.staff_resolved_role((p_caller).profile) NOT IN ('manager', 'teacher', 'monitor', 'examCommittee') THEN
    RETURN '{}';
  END IF;
  RETURN sefta_private.caller_school_ids_of(p_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_runtime_settings_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_runtime_settings_schools_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_runtime_settings_schools_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- A school id as the procedures take it: not empty, no surrounding blanks, no "/", at most 200 characters.
CREATE OR REPLACE FUNCTION sefta_private.runtime_school_id_ok(p_school_id text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(p_school_id, '') <> '' AND p_school_id = sefta_private.trim_ws(p_school_id)
     AND strpos(p_school_id, '/') = 0 AND length(p_school_id) <= 200
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures

-- Stores a school's runtime settings: p_data is the whole map the writer read and changed (meta keys included,
-- they are dropped). Refuses callers who may not keep the school's settings and keys the caller may not change
-- (see above). Brings the school record's teacherLessonSubmissionEnabled in line. Answers the stored settings.
CREATE OR REPLACE FUNCTION public.sefta_runtime_settings_write_app_v1(p_school_id text, p_data jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_role text;
  v_stored jsonb;
  v_in jsonb := '{}'::jsonb;
  v_key text;
  v_value jsonb;
  v_problem text;
  v_doc jsonb;
  v_open boolean;
  v_published timestamptz;
  v_closes timestamptz;
BEGIN
  IF NOT sefta_private.runtime_school_id_ok(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لم تُحدد المدرسة';
  END IF;
  v_role := sefta_private.runtime_settings_writer_role(v_school);
  IF v_role IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تعديل إعدادات هذه المدرسة';
  END IF;
  IF p_data IS NULL OR jsonb_typeof(p_data) <> 'object' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الإعدادات غير صالحة.';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.sefta_documents d
                  WHERE d.path = 'schools/' || v_school
                    AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المدرسة غير موجودة';
  END IF;

  -- One save of a school's settings at a time (a first save has no row to lock yet).
  PERFORM pg_advisory_xact_lock(hashtextextended('school_runtime_settings/' || v_school, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = 'school_runtime_settings/' || v_school FOR UPDATE;
  IF v_stored IS NULL OR jsonb_typeof(v_stored) <> 'object' OR v_stored -> '_deleted' = 'true'::jsonb THEN
    v_stored := '{}'::jsonb;
  END IF;

  FOR v_key, v_value IN SELECT e.key, e.value FROM jsonb_each(p_data) AS e LOOP
    IF left(v_key, 1) = '_' OR v_key IN ('schoolId', 'updatedAt', 'updatedBy') THEN
      CONTINUE;   -- the document layer's meta keys and the server's own keys
    END IF;
    v_problem := sefta_private.runtime_setting_problem(v_key, v_value, v_school);
    IF v_problem IS NOT NULL THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = v_problem;
    END IF;
    IF v_value IS DISTINCT FROM coalesce(v_stored -> v_key, sefta_private.runtime_setting_default(v_key))
       AND v_role <> 'superAdmin' AND NOT (v_role = ANY (sefta_private.runtime_setting_writers(v_key))) THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = 'لا تملك صلاحية تغيير هذا الإعداد: ' || v_key;
    END IF;
    v_in := v_in || jsonb_build_object(v_key, v_value);
  END LOOP;

  v_doc := (SELECT coalesce(jsonb_object_agg(e.key, e.value), '{}'::jsonb) FROM jsonb_each(v_stored) AS e
             WHERE left(e.key, 1) <> '_')
           || v_in
           || jsonb_build_object('schoolId', v_school, 'updatedAt', sefta_private.iso_utc_text(clock_timestamp()),
                                 'updatedBy', auth.uid()::text);

  -- The deadline, when one is set, lies 1 to 365 days after the start of the period.
  v_published := sefta_private.runtime_moment_of(v_doc -> 'planPublishedAt');
  v_closes := sefta_private.runtime_moment_of(v_doc -> 'planClosesAt');
  IF (v_in ? 'planPublishedAt' OR v_in ? 'planClosesAt') AND v_published IS NOT NULL AND v_closes IS NOT NULL
     AND (v_closes - v_published < interval '1 day' - interval '1 minute'
          OR v_closes - v_published > interval '365 days' + interval '1 minute') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المدة بين يوم و365 يوماً';
  END IF;

  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('school_runtime_settings/' || v_school, 'school_runtime_settings', v_school, v_doc, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;

  v_open := NOT (v_doc -> 'manualClosed' = 'true'::jsonb AND v_doc -> 'scheduleEnabled' IS DISTINCT FROM 'true'::jsonb);
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('teacherLessonSubmissionEnabled', v_open), updated_at = clock_timestamp()
   WHERE d.path = 'schools/' || v_school
     AND d.data -> 'teacherLessonSubmissionEnabled' IS DISTINCT FROM to_jsonb(v_open);
  RETURN v_doc;
END
$$;

-- The save of a writer that read the settings earlier: p_data holds only the keys the writer changes, p_read the
-- stored values it read for those keys (a key the stored map did not hold is absent or null; absent reads as the
-- key's default, on both sides). Under the school's settings lock, a key whose stored value is no longer the one
-- read (another writer changed it meanwhile) refuses
-- the whole save with 40001, so a save made on an old copy never undoes another person's change; the keys the
-- writer leaves alone are not sent and stay as stored. Then the save is the one above. Answers the stored map.
CREATE OR REPLACE FUNCTION public.sefta_runtime_settings_save_changes_v1(p_school_id text, p_data jsonb, p_read jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_stored jsonb;
  v_key text;
BEGIN
  IF NOT sefta_private.runtime_school_id_ok(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لم تُحدد المدرسة';
  END IF;
  IF sefta_private.runtime_settings_writer_role(v_school) IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تعديل إعدادات هذه المدرسة';
  END IF;
  IF p_data IS NULL OR jsonb_typeof(p_data) <> 'object' OR (p_read IS NOT NULL AND jsonb_typeof(p_read) <> 'object') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الإعدادات غير صالحة.';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('school_runtime_settings/' || v_school, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = 'school_runtime_settings/' || v_school FOR UPDATE;
  IF v_stored IS NULL OR jsonb_typeof(v_stored) <> 'object' OR v_stored -> '_deleted' = 'true'::jsonb THEN
    v_stored := '{}'::jsonb;
  END IF;
  FOR v_key IN SELECT e.key FROM jsonb_each(p_data) AS e LOOP
    CONTINUE WHEN left(v_key, 1) = '_' OR v_key IN ('schoolId', 'updatedAt', 'updatedBy');
    IF coalesce(nullif(v_stored -> v_key, 'null'::jsonb), sefta_private.runtime_setting_default(v_key))
       IS DISTINCT FROM coalesce(nullif(p_read -> v_key, 'null'::jsonb), sefta_private.runtime_setting_default(v_key)) THEN
      RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تغيّرت الإعدادات منذ فتحها، أعد التحميل', DETAIL = v_key;
    END IF;
  END LOOP;
  RETURN public.sefta_runtime_settings_write_app_v1(v_school, p_data);
END
$$;

-- Whether the school's teachers may send now: p_plan false for preparations and quizzes, true for plan files.
-- Asked by the school's active staff (any role but students, drivers and contractors) and the administrator.
CREATE OR REPLACE FUNCTION public.sefta_runtime_sending_open_v1(p_school text, p_plan boolean) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school, '');
  v_settings jsonb;
  v_record jsonb;
BEGIN
  IF NOT sefta_private.runtime_school_id_ok(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لم تُحدد المدرسة';
  END IF;
  IF NOT (sefta_private.is_super_admin() OR sefta_private.caller_is_school_staff(v_school)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية الاطلاع على حالة الإرسال لهذه المدرسة';
  END IF;
  SELECT d.data INTO v_settings FROM public.sefta_documents d
   WHERE d.path = 'school_runtime_settings/' || v_school AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  SELECT d.data INTO v_record FROM public.sefta_documents d
   WHERE d.path = 'schools/' || v_school AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN sefta_private.runtime_sending_open_at(v_settings, v_record, coalesce(p_plan, false), clock_timestamp(),
                                               sefta_private.school_runtime_zone());
END
$$;

-- Sets the calling teacher's own messaging switch for one of their schools.
CREATE OR REPLACE FUNCTION public.sefta_teacher_chat_toggle_v1(p_school_id text, p_enabled boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_uid text := auth.uid()::text;
  v_id text;
  v_doc jsonb;
BEGIN
  IF NOT sefta_private.runtime_school_id_ok(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لم تُحدد المدرسة';
  END IF;
  IF p_enabled IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حالة المراسلة غير محددة';
  END IF;
  IF v_uid IS NULL OR NOT sefta_private.caller_is_active()
     OR sefta_private.staff_resolved_role(sefta_private.caller_profile()) <> 'teacher'
     OR NOT sefta_private.in_caller_schools(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إيقاف المراسلة وتفعيلها للمدرس في مدارسه فقط';
  END IF;
  v_id := v_school || '_' || v_uid;
  v_doc := jsonb_build_object('schoolId', v_school, 'teacherId', v_uid, 'enabled', p_enabled,
                              'updatedAt', sefta_private.iso_utc_text(clock_timestamp()));
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('teacher_chat_settings/' || v_id, 'teacher_chat_settings', v_id, v_doc, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  RETURN v_doc;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.school_runtime_zone(), sefta_private.runtime_minute_of(jsonb),
  sefta_private.runtime_pause_covers(jsonb, integer), sefta_private.runtime_moment_of(jsonb),
  sefta_private.runtime_sending_open_at(jsonb, jsonb, boolean, timestamptz, text), sefta_private.runtime_setting_default(text),
  sefta_private.runtime_setting_problem(text, jsonb, text), sefta_private.runtime_setting_writers(text),
  sefta_private.runtime_settings_writer_role(text), sefta_private.caller_runtime_settings_schools(),
  sefta_private.runtime_school_id_ok(text)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.caller_runtime_settings_schools() TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION sefta_private.school_runtime_zone(), sefta_private.runtime_minute_of(jsonb),
  sefta_private.runtime_pause_covers(jsonb, integer), sefta_private.runtime_moment_of(jsonb),
  sefta_private.runtime_sending_open_at(jsonb, jsonb, boolean, timestamptz, text)
  TO service_role;
REVOKE EXECUTE ON FUNCTION public.sefta_runtime_settings_write_app_v1(text, jsonb),
  public.sefta_runtime_settings_save_changes_v1(text, jsonb, jsonb),
  public.sefta_runtime_sending_open_v1(text, boolean), public.sefta_teacher_chat_toggle_v1(text, boolean)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_runtime_settings_write_app_v1(text, jsonb),
  public.sefta_runtime_settings_save_changes_v1(text, jsonb, jsonb),
  public.sefta_runtime_sending_open_v1(text, boolean), public.sefta_teacher_chat_toggle_v1(text, boolean)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Rules

DROP POLICY IF EXISTS sefta_school_runtime_settings_read ON public.sefta_documents;
CREATE POLICY sefta_school_runtime_settings_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'school_runtime_settings'
         AND document_id = ANY ((SELECT sefta_private.caller_runtime_settings_schools())::text[]));

DROP POLICY IF EXISTS sefta_teacher_chat_settings_read_own ON public.sefta_documents;
CREATE POLICY sefta_teacher_chat_settings_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'teacher_chat_settings' AND data ->> 'teacherId' = (SELECT auth.uid())::text);

DROP TRIGGER IF EXISTS sefta_school_runtime_direct_writes ON public.sefta_documents;
CREATE TRIGGER sefta_school_runtime_direct_writes BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path IN ('school_runtime_settings', 'teacher_chat_settings'))
  EXECUTE FUNCTION sefta_private.refuse_direct_writes('تُحفظ إعدادات المدرسة من لوحة الإعدادات فقط');
DROP TRIGGER IF EXISTS sefta_school_runtime_direct_deletes ON public.sefta_documents;
CREATE TRIGGER sefta_school_runtime_direct_deletes BEFORE DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path IN ('school_runtime_settings', 'teacher_chat_settings'))
  EXECUTE FUNCTION sefta_private.refuse_direct_writes('تُحفظ إعدادات المدرسة من لوحة الإعدادات فقط');
