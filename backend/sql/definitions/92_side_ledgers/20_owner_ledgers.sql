-- The owner's own ledgers beside the tuition accounts: the teacher salary ledger (teacher_salary_teachers,
-- teacher_salary_payments) and the personal payment registry (investor_payment_people, investor_payment_entries,
-- investor_payment_entry_deletions). Every record carries the owner key investorKey: the user id of the owner account
-- (role investor) whose accounts department keeps it.
--
-- Who writes:  the owner account itself (active, role investor, not a founder), for its own key only; the system
--              administrator for an owner account named by its key. Only through the procedures below, which check
--              the caller, the key, the schools and the values on the stored records; nobody writes the five
--              collections directly (a trigger refuses it, the administrator included).
-- Who reads:   the owner account its own records (investorKey = its user id), and the administrator. Founders,
--              monitors, managers, teachers and students read none: the ledgers are the owner's own books. The
--              notices they send go to notifications (read by their recipient) and to the push.
-- Registry entries are never changed or removed: a deletion is an audit record under the entry's id.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The month of a stored payment as the ledger reads it: a number's integer part, a text parsed as a decimal integer,
-- 0 for anything else.
CREATE OR REPLACE FUNCTION sefta_private.ledger_month(p_value jsonb) RETURNS integer
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v text;
BEGIN
  IF p_value IS NULL THEN
    RETURN 0;
  END IF;
  IF jsonb_typeof(p_value) = 'number' THEN
    IF abs((p_value #>> '{}')::numeric) > 1000000 THEN
      RETURN 0;
    END IF;
    RETURN trunc((p_value #>> '{}')::numeric)::integer;
  END IF;
  v := sefta_private.trim_ws(sefta_private.file_fee_text(p_value));
  IF v ~ '^[+-]?[0-9]{1,6}$' THEN
    RETURN v::integer;
  END IF;
  RETURN 0;
END
$$;

-- The owner key a ledger write acts for, or an error. The owner account writes under its own key only (an empty key
-- means its own); the administrator names an owner account (a live users record of role investor, not a founder).
CREATE OR REPLACE FUNCTION sefta_private.ledger_owner_key(p_investor_key text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.trim_ws(coalesce(p_investor_key, ''));
  v_uid text := coalesce(auth.uid()::text, '');
BEGIN
  IF v_uid = '' OR NOT coalesce(sefta_private.caller_is_active(), false) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه السجلات متاحة لحسابات المستثمر فقط';
  END IF;
  IF sefta_private.is_super_admin() THEN
    IF v_key = '' OR NOT EXISTS (
         SELECT 1 FROM public.sefta_documents d
          WHERE d.collection_path = 'users' AND d.document_id = v_key
            AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
            AND d.data ->> 'role' = 'investor'
            AND coalesce(d.data -> 'isFounder', 'false'::jsonb) <> 'true'::jsonb) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مفتاح الحسابات لا يخص حساب مستثمر';
    END IF;
    RETURN v_key;
  END IF;
  IF sefta_private.caller_role() <> 'investor' OR coalesce(sefta_private.caller_is_founder(), true) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه السجلات متاحة لحسابات المستثمر فقط';
  END IF;
  IF v_key <> '' AND v_key <> v_uid THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مفتاح الحسابات لا يخص هذا الحساب';
  END IF;
  RETURN v_uid;
END
$$;

-- The schools of an owner account (its profile's school ids).
CREATE OR REPLACE FUNCTION sefta_private.ledger_owner_schools(p_key text) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_profile jsonb;
BEGIN
  SELECT d.data INTO v_profile FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.document_id = p_key
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN sefta_private.profile_school_ids(coalesce(v_profile, '{}'::jsonb));
END
$$;

-- A live record of one of the ledger collections that belongs to the owner, locked for the write; null when there is
-- none (missing, soft-deleted or another owner's: the caller cannot tell them apart).
CREATE OR REPLACE FUNCTION sefta_private.ledger_record(p_collection text, p_id text, p_key text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
BEGIN
  IF coalesce(p_id, '') = '' THEN
    RETURN NULL;
  END IF;
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.path = p_collection || '/' || p_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_data IS NULL OR sefta_private.file_fee_text(v_data -> 'investorKey') <> p_key THEN
    RETURN NULL;
  END IF;
  RETURN v_data;
END
$$;

-- Deletes one of the owner's records of a ledger collection; false when the owner has none under the id.
CREATE OR REPLACE FUNCTION sefta_private.ledger_delete(p_collection text, p_id text, p_key text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_id, ''));
BEGIN
  IF sefta_private.ledger_record(p_collection, v_id, p_key) IS NULL THEN
    RETURN false;
  END IF;
  DELETE FROM public.sefta_documents d WHERE d.path = p_collection || '/' || v_id;
  RETURN true;
END
$$;

-- A new document id as the document layer's add makes it: microseconds since the epoch, a random part and the
-- caller's id, joined by "_".
CREATE OR REPLACE FUNCTION sefta_private.ledger_add_id() RETURNS text
LANGUAGE sql VOLATILE SET search_path = '' AS $$
  SELECT floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint::text || '_'
         || substr(replace(gen_random_uuid()::text, '-', ''), 1, 8) || '_' || coalesce(auth.uid()::text, 'local')
$$;

-- A new document id of the registry: the current time in microseconds as decimal text, the next free one when
-- another record of the collection already holds it.
CREATE OR REPLACE FUNCTION sefta_private.ledger_micros_id(p_collection text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v bigint := floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint;
BEGIN
  WHILE EXISTS (SELECT 1 FROM public.sefta_documents d WHERE d.path = p_collection || '/' || v::text) LOOP
    v := v + 1;
  END LOOP;
  RETURN v::text;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.ledger_insert(p_collection text, p_id text, p_data jsonb) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES (p_collection || '/' || p_id, p_collection, p_id, p_data, clock_timestamp());
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.ledger_merge(p_collection text, p_id text, p_fields jsonb) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  UPDATE public.sefta_documents d SET data = d.data || p_fields, updated_at = clock_timestamp()
   WHERE d.path = p_collection || '/' || p_id;
END
$$;

-- A positive, finite amount of dinars within what a double holds exactly as a whole number.
CREATE OR REPLACE FUNCTION sefta_private.ledger_valid_amount(p_amount double precision) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT p_amount IS NOT NULL AND p_amount <> 'NaN'::double precision AND p_amount > 0 AND p_amount <= 9007199254740991
$$;

-- Whole dinars grouped with "," (halves away from zero).
CREATE OR REPLACE FUNCTION sefta_private.ledger_money(p_amount double precision) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT to_char(round(p_amount::numeric), 'FM9,999,999,999,999,999,990')
$$;

-- ---------------------------------------------------------------------------------------------
-- Teacher salary ledger

-- Adds a teacher record by hand (p_record_id empty) or changes a record's name and school; answers the record id.
-- The name is trimmed and must not be empty (at most 200 characters); the school is empty or one of the owner's.
-- A change keeps teacherUid, userUid, syncedFromUsers and createdAt.
CREATE OR REPLACE FUNCTION public.sefta_salary_teacher_save_v1(p_investor_key text, p_record_id text, p_name text,
                                                              p_school_id text)
RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.ledger_owner_key(p_investor_key);
  v_id text := sefta_private.trim_ws(coalesce(p_record_id, ''));
  v_name text := sefta_private.trim_ws(coalesce(p_name, ''));
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF v_name = '' OR length(v_name) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المدرس';
  END IF;
  IF v_school <> '' AND NOT (v_school = ANY (sefta_private.ledger_owner_schools(v_key))) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'المدرسة ليست من مدارس هذا الحساب';
  END IF;
  IF v_id = '' THEN
    v_id := sefta_private.ledger_add_id();
    PERFORM sefta_private.ledger_insert('teacher_salary_teachers', v_id, jsonb_build_object(
      'investorKey', v_key, 'name', v_name, 'schoolId', v_school, 'createdAt', v_now, 'updatedAt', v_now));
    RETURN v_id;
  END IF;
  IF sefta_private.ledger_record('teacher_salary_teachers', v_id, v_key) IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المدرس غير موجود في قائمة الرواتب. حدّث القائمة';
  END IF;
  PERFORM sefta_private.ledger_merge('teacher_salary_teachers', v_id, jsonb_build_object(
    'investorKey', v_key, 'name', v_name, 'schoolId', v_school, 'updatedAt', v_now));
  RETURN v_id;
END
$$;

-- Writes the teacher record of one teacher account at one school, as the synchronisation found it: p_record_id is
-- the owner's record it matched (empty: a new record). The account must be a live, active teacher account whose
-- schoolIds hold the school and whose archivedSchoolIds do not, and the school one of the owner's; the name comes
-- from the account (fullName, else name, else "مدرس بدون اسم"). Answers the record id. Without a matched record (or
-- when it has gone meanwhile) the owner's record of that account and school is taken when there is one, so the
-- account is never recorded twice; only when there is none a new record is written.
CREATE OR REPLACE FUNCTION public.sefta_salary_teacher_sync_v1(p_investor_key text, p_record_id text, p_teacher_uid text,
                                                              p_school_id text)
RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.ledger_owner_key(p_investor_key);
  v_id text := sefta_private.trim_ws(coalesce(p_record_id, ''));
  v_uid text := sefta_private.trim_ws(coalesce(p_teacher_uid, ''));
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_account jsonb;
  v_name text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_fields jsonb;
BEGIN
  IF v_uid = '' OR v_school = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات المدرس غير صالحة';
  END IF;
  IF NOT (v_school = ANY (sefta_private.ledger_owner_schools(v_key))) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'المدرسة ليست من مدارس هذا الحساب';
  END IF;
  SELECT d.data INTO v_account FROM public.sefta_documents d
   WHERE d.collection_path = 'users'
     AND (d.document_id = v_uid OR d.data ->> 'uid' = v_uid)
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND sefta_private.trim_ws(coalesce(d.data ->> 'role', '')) = 'teacher'
     AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
     AND jsonb_typeof(d.data -> 'schoolIds') = 'array'
     AND EXISTS (SELECT 1 FROM jsonb_array_elements(d.data -> 'schoolIds') e
                  WHERE sefta_private.trim_ws(sefta_private.file_fee_text(e)) = v_school)
     AND NOT EXISTS (SELECT 1 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(d.data -> 'archivedSchoolIds') = 'array'
                                                             THEN d.data -> 'archivedSchoolIds' ELSE '[]'::jsonb END) e
                      WHERE sefta_private.trim_ws(sefta_private.file_fee_text(e)) = v_school)
   ORDER BY (d.document_id = v_uid) DESC
   LIMIT 1;
  IF v_account IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حساب المدرس غير مرتبط بهذه المدرسة';
  END IF;
  v_name := coalesce(nullif(sefta_private.trim_ws(sefta_private.file_fee_text(v_account -> 'fullName')), ''),
                     nullif(sefta_private.trim_ws(sefta_private.file_fee_text(v_account -> 'name')), ''),
                     'مدرس بدون اسم');
  v_fields := jsonb_build_object('investorKey', v_key, 'teacherUid', v_uid, 'userUid', v_uid, 'name', v_name,
                                 'schoolId', v_school, 'syncedFromUsers', true, 'updatedAt', v_now);
  -- Two synchronisations at once (two tabs, two accountants) run one after the other per owner, account and school,
  -- and the second finds the record the first wrote: one teacher record per account and school, never two.
  PERFORM pg_advisory_xact_lock(hashtextextended('teacher_salary_teachers/' || v_key || '/' || v_uid || '/' || v_school, 0));
  IF v_id <> '' AND sefta_private.ledger_record('teacher_salary_teachers', v_id, v_key) IS NOT NULL THEN
    PERFORM sefta_private.ledger_merge('teacher_salary_teachers', v_id, v_fields);
    RETURN v_id;
  END IF;
  SELECT d.document_id INTO v_id FROM public.sefta_documents d
   WHERE d.collection_path = 'teacher_salary_teachers'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND d.data ->> 'investorKey' = v_key
     AND sefta_private.trim_ws(sefta_private.file_fee_text(d.data -> 'schoolId')) = v_school
     AND (sefta_private.trim_ws(sefta_private.file_fee_text(d.data -> 'teacherUid')) = v_uid
          OR sefta_private.trim_ws(sefta_private.file_fee_text(d.data -> 'userUid')) = v_uid)
   ORDER BY d.created_at, d.document_id
   LIMIT 1;
  IF v_id IS NOT NULL THEN
    PERFORM sefta_private.ledger_merge('teacher_salary_teachers', v_id, v_fields);
    RETURN v_id;
  END IF;
  v_id := sefta_private.ledger_add_id();
  PERFORM sefta_private.ledger_insert('teacher_salary_teachers', v_id, v_fields || jsonb_build_object('createdAt', v_now));
  RETURN v_id;
END
$$;

-- Deletes one of the owner's teacher records (its payments stay); answers whether a record was deleted.
CREATE OR REPLACE FUNCTION public.sefta_salary_teacher_delete_v1(p_investor_key text, p_record_id text)
RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.ledger_delete('teacher_salary_teachers', p_record_id, sefta_private.ledger_owner_key(p_investor_key));
END
$$;

-- Records a salary payment (p_payment_id empty) or changes one; answers the payment id. The month is 1 to 12, the
-- amount positive (a fraction stays). The teacher is one of the owner's records, whose name ("مدرس" when it has none)
-- and school are copied into the payment; a payment whose teacher record was deleted keeps its stored teacher when
-- it is edited without choosing another. One payment per teacher record and month number among the owner's payments,
-- judged under a lock per teacher, so two accountants cannot both record it (23505).
CREATE OR REPLACE FUNCTION public.sefta_salary_payment_save_v1(p_investor_key text, p_payment_id text, p_teacher_id text,
                                                              p_month integer, p_amount double precision)
RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.ledger_owner_key(p_investor_key);
  v_id text := sefta_private.trim_ws(coalesce(p_payment_id, ''));
  v_teacher_id text := coalesce(p_teacher_id, '');
  v_teacher jsonb;
  v_payment jsonb;
  v_name text;
  v_school text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_fields jsonb;
BEGIN
  IF p_month IS NULL OR p_month < 1 OR p_month > 12 OR NOT sefta_private.ledger_valid_amount(p_amount)
     OR sefta_private.trim_ws(v_teacher_id) = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب مبلغاً صحيحاً';
  END IF;
  IF v_id <> '' THEN
    v_payment := sefta_private.ledger_record('teacher_salary_payments', v_id, v_key);
    IF v_payment IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الدفعة غير موجودة في سجل الرواتب. حدّث القائمة';
    END IF;
  END IF;
  v_teacher := sefta_private.ledger_record('teacher_salary_teachers', v_teacher_id, v_key);
  IF v_teacher IS NOT NULL THEN
    v_name := coalesce(nullif(sefta_private.file_fee_text(v_teacher -> 'name'), ''), 'مدرس');
    v_school := sefta_private.file_fee_text(v_teacher -> 'schoolId');
  ELSIF v_payment IS NOT NULL AND sefta_private.file_fee_text(v_payment -> 'teacherId') = v_teacher_id THEN
    v_name := coalesce(nullif(sefta_private.file_fee_text(v_payment -> 'teacherName'), ''), 'مدرس');
    v_school := sefta_private.file_fee_text(v_payment -> 'schoolId');
  ELSE
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المدرس غير موجود في قائمة الرواتب. حدّث القائمة';
  END IF;

  PERFORM pg_advisory_xact_lock(hashtextextended('teacher_salary_payments/' || v_key || '/' || v_teacher_id, 0));
  IF EXISTS (SELECT 1 FROM public.sefta_documents d
              WHERE d.collection_path = 'teacher_salary_payments'
                AND d.document_id <> v_id
                AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                AND d.data ->> 'investorKey' = v_key
                AND sefta_private.file_fee_text(d.data -> 'teacherId') = v_teacher_id
                AND sefta_private.ledger_month(d.data -> 'month') = p_month) THEN
    RAISE EXCEPTION USING ERRCODE = '23505',
      MESSAGE = 'يوجد راتب مسجل لهذا المدرس في الشهر ' || p_month::text || '. عدّل الدفعة الموجودة.';
  END IF;

  v_fields := jsonb_build_object('investorKey', v_key, 'teacherId', v_teacher_id, 'teacherName', v_name,
                                 'schoolId', v_school, 'month', p_month, 'amount', p_amount, 'updatedAt', v_now);
  IF v_id = '' THEN
    v_id := sefta_private.ledger_add_id();
    PERFORM sefta_private.ledger_insert('teacher_salary_payments', v_id, v_fields || jsonb_build_object('createdAt', v_now));
  ELSE
    PERFORM sefta_private.ledger_merge('teacher_salary_payments', v_id, v_fields);
  END IF;
  RETURN v_id;
END
$$;

-- Deletes one of the owner's salary payments; answers whether a payment was deleted.
CREATE OR REPLACE FUNCTION public.sefta_salary_payment_delete_v1(p_investor_key text, p_payment_id text)
RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.ledger_delete('teacher_salary_payments', p_payment_id, sefta_private.ledger_owner_key(p_investor_key));
END
$$;

-- The salary-pickup notice to the teacher account p_user_id, found for the owner's teacher record p_record_id:
-- the account must be a live teacher account of one of the owner's schools. Links the record to the account
-- (teacherUid), writes the teacher's notifications document and answers {userUid, title, message, eventId} for the
-- push the program sends next.
CREATE OR REPLACE FUNCTION public.sefta_salary_pickup_notice_v1(p_investor_key text, p_record_id text, p_user_id text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.ledger_owner_key(p_investor_key);
  v_id text := sefta_private.trim_ws(coalesce(p_record_id, ''));
  v_user text := sefta_private.trim_ws(coalesce(p_user_id, ''));
  v_record jsonb;
  v_account jsonb;
  v_name text;
  v_school text;
  v_now timestamptz := clock_timestamp();
  v_event text;
  v_title text := 'إشعار استلام الراتب';
  v_message text;
BEGIN
  v_record := sefta_private.ledger_record('teacher_salary_teachers', v_id, v_key);
  IF v_record IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المدرس غير موجود في قائمة الرواتب. حدّث القائمة';
  END IF;
  SELECT d.data INTO v_account FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.document_id = v_user
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND d.data ->> 'role' = 'teacher';
  IF v_user = '' OR v_account IS NULL
     OR NOT (sefta_private.profile_school_ids(v_account) && sefta_private.ledger_owner_schools(v_key)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = 'لم يتم العثور على حساب المدرس المرتبط. اضغط تحديث قائمة المدرسين، ثم جرّب مرة أخرى.';
  END IF;
  v_name := coalesce(nullif(sefta_private.trim_ws(sefta_private.file_fee_text(v_record -> 'name')), ''), 'المدرس');
  v_school := sefta_private.trim_ws(sefta_private.file_fee_text(v_record -> 'schoolId'));
  PERFORM sefta_private.ledger_merge('teacher_salary_teachers', v_id,
    jsonb_build_object('teacherUid', v_user, 'updatedAt', sefta_private.iso_utc_text(v_now)));
  v_message := 'مرحباً أستاذ ' || v_name || '، نتمنى لك يوماً طيباً. يرجى التفضل بمراجعة قسم الحسابات لاستلام راتبك. '
               || 'مع خالص التقدير من إدارة سفتا الأهلية.';
  v_event := 'salaryPickup_' || floor(extract(epoch FROM v_now) * 1000000)::bigint::text;
  PERFORM sefta_private.ledger_insert('notifications', sefta_private.ledger_add_id(), jsonb_build_object(
    'userUid', v_user, 'teacherUid', v_user, 'teacherName', v_name, 'schoolId', v_school, 'title', v_title,
    'message', v_message, 'type', 'salaryPickupNotice', 'eventId', v_event, 'isRead', false,
    'createdAt', sefta_private.iso_utc_text(v_now)));
  RETURN jsonb_build_object('userUid', v_user, 'title', v_title, 'message', v_message, 'eventId', v_event);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Payment registry

-- Adds a person to the owner's registry; answers the new id (microseconds as decimal text). The name is trimmed,
-- not empty, at most 200 characters.
CREATE OR REPLACE FUNCTION public.sefta_payment_person_add_v1(p_investor_key text, p_name text)
RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.ledger_owner_key(p_investor_key);
  v_name text := sefta_private.trim_ws(coalesce(p_name, ''));
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_id text;
BEGIN
  IF v_name = '' OR length(v_name) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم الشخص';
  END IF;
  v_id := sefta_private.ledger_micros_id('investor_payment_people');
  PERFORM sefta_private.ledger_insert('investor_payment_people', v_id, jsonb_build_object(
    'investorKey', v_key, 'name', v_name, 'isActive', true, 'createdAt', v_now, 'updatedAt', v_now));
  RETURN v_id;
END
$$;

-- Archives (p_active false) or restores (true) one of the owner's people; answers the stored isActive. Archiving sets
-- archivedAt, restoring clears it to null; no entry is touched.
CREATE OR REPLACE FUNCTION public.sefta_payment_person_set_active_v1(p_investor_key text, p_person_id text, p_active boolean)
RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.ledger_owner_key(p_investor_key);
  v_id text := sefta_private.trim_ws(coalesce(p_person_id, ''));
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF p_active IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الشخص غير صالحة';
  END IF;
  IF sefta_private.ledger_record('investor_payment_people', v_id, v_key) IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الشخص غير موجود في سجل المدفوعات';
  END IF;
  PERFORM sefta_private.ledger_merge('investor_payment_people', v_id, jsonb_build_object(
    'isActive', p_active, 'archivedAt', CASE WHEN p_active THEN 'null'::jsonb ELSE to_jsonb(v_now) END, 'updatedAt', v_now));
  RETURN p_active;
END
$$;

-- The notices of one registry event to the owner's monitors (users whose monitorInvestorId is the owner key and whose
-- isActive is not false): one notifications document each; answers the list of {userUid, title, message, eventId}
-- for the pushes the program sends next.
CREATE OR REPLACE FUNCTION sefta_private.payment_registry_notify(p_key text, p_person_id text, p_person_name text,
                                                                p_action text, p_entry_type text, p_amount double precision,
                                                                p_note text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_out jsonb := '[]'::jsonb;
  v_monitor text;
  v_title text := p_action || ' - السجل المالي';
  v_message text := CASE WHEN p_entry_type = 'received' THEN 'وارد' ELSE 'صادر' END || ' بقيمة '
                    || sefta_private.ledger_money(p_amount) || ' د.ع للشخص ' || p_person_name || '. البيان: ' || p_note;
  v_event text;
  v_now timestamptz;
BEGIN
  FOR v_monitor IN
    SELECT d.document_id FROM public.sefta_documents d
     WHERE d.collection_path = 'users'
       AND d.data @> jsonb_build_object('monitorInvestorId', p_key)
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
     ORDER BY d.created_at, d.document_id
  LOOP
    v_now := clock_timestamp();
    v_event := 'investorLedger_' || floor(extract(epoch FROM v_now) * 1000000)::bigint::text || '_' || p_person_id;
    PERFORM sefta_private.ledger_insert('notifications', sefta_private.ledger_add_id(), jsonb_build_object(
      'userUid', v_monitor, 'monitorUid', v_monitor, 'investorKey', p_key, 'personId', p_person_id,
      'personName', p_person_name, 'entryType', p_entry_type, 'amount', p_amount, 'note', p_note, 'title', v_title,
      'message', v_message, 'type', 'investorPaymentRegistry', 'eventId', v_event, 'isRead', false,
      'createdAt', sefta_private.iso_utc_text(v_now)));
    v_out := v_out || jsonb_build_array(jsonb_build_object('userUid', v_monitor, 'title', v_title, 'message', v_message,
                                                           'eventId', v_event));
  END LOOP;
  RETURN v_out;
END
$$;

-- The same in a sub-transaction of its own: a failed notice is a warning and never undoes the ledger write.
CREATE OR REPLACE FUNCTION sefta_private.payment_registry_notify_safely(p_key text, p_person_id text, p_person_name text,
                                                                       p_action text, p_entry_type text,
                                                                       p_amount double precision, p_note text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.payment_registry_notify(p_key, p_person_id, p_person_name, p_action, p_entry_type, p_amount, p_note);
EXCEPTION WHEN OTHERS THEN
  RAISE WARNING 'Payment registry notice error: %', SQLERRM;
  RETURN '[]'::jsonb;
END
$$;

-- Adds an entry to a current person of the owner's registry and tells the owner's monitors. p_type "received" or
-- "expense"; the amount positive; the note trimmed, not empty (at most 500 characters); the payment date an ISO-8601
-- time from 2020-01-01 to 2100-01-01 (the program sends 12:00 local time of the chosen day). The person's name is
-- the stored one ("شخص" when it has none). Answers {entryId, notices}.
CREATE OR REPLACE FUNCTION public.sefta_payment_entry_add_v1(p_investor_key text, p_person_id text, p_type text,
                                                            p_amount double precision, p_note text, p_payment_date text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.ledger_owner_key(p_investor_key);
  v_person_id text := sefta_private.trim_ws(coalesce(p_person_id, ''));
  v_note text := sefta_private.trim_ws(coalesce(p_note, ''));
  v_person jsonb;
  v_name text;
  v_date timestamptz;
  v_id text;
BEGIN
  IF coalesce(p_type, '') NOT IN ('received', 'expense') OR NOT sefta_private.ledger_valid_amount(p_amount)
     OR v_note = '' OR length(v_note) > 500 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب مبلغاً صحيحاً وبيان العملية';
  END IF;
  BEGIN
    v_date := p_payment_date::timestamptz;
  EXCEPTION WHEN OTHERS THEN
    v_date := NULL;
  END;
  IF v_date IS NULL OR v_date < '2019-12-31T00:00:00Z'::timestamptz OR v_date > '2100-01-02T00:00:00Z'::timestamptz THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تاريخ العملية غير صالح';
  END IF;
  v_person := sefta_private.ledger_record('investor_payment_people', v_person_id, v_key);
  IF v_person IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الشخص غير موجود في سجل المدفوعات';
  END IF;
  IF v_person -> 'isActive' = 'false'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الشخص مؤرشف. استعده قبل إضافة عملية';
  END IF;
  v_name := coalesce(nullif(sefta_private.file_fee_text(v_person -> 'name'), ''), 'شخص');
  v_id := sefta_private.ledger_micros_id('investor_payment_entries');
  PERFORM sefta_private.ledger_insert('investor_payment_entries', v_id, jsonb_build_object(
    'investorKey', v_key, 'personId', v_person_id, 'personName', v_name, 'type', p_type, 'amount', p_amount,
    'note', v_note, 'paymentDate', sefta_private.iso_utc_text(v_date),
    'createdAt', sefta_private.iso_utc_text(clock_timestamp())));
  RETURN jsonb_build_object('entryId', v_id, 'notices', sefta_private.payment_registry_notify_safely(
    v_key, v_person_id, v_name, CASE WHEN p_type = 'received' THEN 'إضافة وارد' ELSE 'إضافة صادر' END,
    p_type, p_amount, v_note));
END
$$;

-- Deletes an entry of the owner's registry: writes the deletion record under the entry's id (replacing one written
-- before) and tells the owner's monitors; the entry itself stays untouched. Answers {deletedEntryId, personId, notices}.
CREATE OR REPLACE FUNCTION public.sefta_payment_entry_delete_v1(p_investor_key text, p_entry_id text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.ledger_owner_key(p_investor_key);
  v_id text := sefta_private.trim_ws(coalesce(p_entry_id, ''));
  v_entry jsonb;
  v_person_id text;
  v_name text;
  v_type text;
  v_amount double precision;
  v_note text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_record jsonb;
BEGIN
  v_entry := sefta_private.ledger_record('investor_payment_entries', v_id, v_key);
  IF v_entry IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'العملية غير موجودة في السجل';
  END IF;
  v_person_id := sefta_private.file_fee_text(v_entry -> 'personId');
  v_name := coalesce(nullif(sefta_private.file_fee_text(v_entry -> 'personName'), ''), 'شخص');
  v_type := coalesce(nullif(sefta_private.file_fee_text(v_entry -> 'type'), ''), 'expense');
  v_amount := CASE WHEN jsonb_typeof(v_entry -> 'amount') = 'number' THEN (v_entry ->> 'amount')::double precision
                   WHEN sefta_private.file_fee_text(v_entry -> 'amount') ~ '^\s*[+-]?[0-9]+(\.[0-9]+)?\s*$'
                     THEN sefta_private.trim_ws(sefta_private.file_fee_text(v_entry -> 'amount'))::double precision
                   ELSE 0 END;
  v_note := sefta_private.file_fee_text(v_entry -> 'note');
  v_record := jsonb_build_object('investorKey', v_key, 'personId', v_person_id, 'personName', v_name,
                                 'deletedEntryId', v_id, 'entryType', v_type, 'amount', v_amount, 'note', v_note,
                                 'deletedAt', v_now);
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('investor_payment_entry_deletions/' || v_id, 'investor_payment_entry_deletions', v_id, v_record, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  RETURN jsonb_build_object('deletedEntryId', v_id, 'personId', v_person_id, 'notices', sefta_private.payment_registry_notify_safely(
    v_key, v_person_id, v_name, CASE WHEN v_type = 'received' THEN 'حذف وارد' ELSE 'حذف صادر' END,
    v_type, v_amount, v_note));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Nobody writes the ledgers directly: only the procedures (which run with the definer's rights) do.

DROP TRIGGER IF EXISTS sefta_documents_owner_ledgers_insert ON public.sefta_documents;
CREATE TRIGGER sefta_documents_owner_ledgers_insert BEFORE INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path IN ('teacher_salary_teachers', 'teacher_salary_payments', 'investor_payment_people',
                                             'investor_payment_entries', 'investor_payment_entry_deletions'))
  EXECUTE FUNCTION sefta_private.refuse_direct_writes('تُكتب سجلات الرواتب والمدفوعات من صفحاتها فقط');
DROP TRIGGER IF EXISTS sefta_documents_owner_ledgers_change ON public.sefta_documents;
CREATE TRIGGER sefta_documents_owner_ledgers_change BEFORE UPDATE OR DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path IN ('teacher_salary_teachers', 'teacher_salary_payments', 'investor_payment_people',
                                             'investor_payment_entries', 'investor_payment_entry_deletions'))
  EXECUTE FUNCTION sefta_private.refuse_direct_writes('تُكتب سجلات الرواتب والمدفوعات من صفحاتها فقط');

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_owner_ledgers_read ON public.sefta_documents;
CREATE POLICY sefta_owner_ledgers_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('teacher_salary_teachers', 'teacher_salary_payments', 'investor_payment_people',
                             'investor_payment_entries', 'investor_payment_entry_deletions')
         AND data ->> 'investorKey' = (SELECT sefta_private.caller_investor_uid()));

-- ---------------------------------------------------------------------------------------------
-- Grants

REVOKE EXECUTE ON FUNCTION sefta_private.ledger_month(jsonb),
  sefta_private.ledger_owner_key(text), sefta_private.ledger_owner_schools(text),
  sefta_private.ledger_record(text, text, text), sefta_private.ledger_delete(text, text, text), sefta_private.ledger_add_id(), sefta_private.ledger_micros_id(text),
  sefta_private.ledger_insert(text, text, jsonb), sefta_private.ledger_merge(text, text, jsonb),
  sefta_private.ledger_valid_amount(double precision), sefta_private.ledger_money(double precision),
  sefta_private.payment_registry_notify(text, text, text, text, text, double precision, text),
  sefta_private.payment_registry_notify_safely(text, text, text, text, text, double precision, text)
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_salary_teacher_save_v1(text, text, text, text),
  public.sefta_salary_teacher_sync_v1(text, text, text, text), public.sefta_salary_teacher_delete_v1(text, text),
  public.sefta_salary_payment_save_v1(text, text, text, integer, double precision),
  public.sefta_salary_payment_delete_v1(text, text), public.sefta_salary_pickup_notice_v1(text, text, text),
  public.sefta_payment_person_add_v1(text, text), public.sefta_payment_person_set_active_v1(text, text, boolean),
  public.sefta_payment_entry_add_v1(text, text, text, double precision, text, text),
  public.sefta_payment_entry_delete_v1(text, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_salary_teacher_save_v1(text, text, text, text),
  public.sefta_salary_teacher_sync_v1(text, text, text, text), public.sefta_salary_teacher_delete_v1(text, text),
  public.sefta_salary_payment_save_v1(text, text, text, integer, double precision),
  public.sefta_salary_payment_delete_v1(text, text), public.sefta_salary_pickup_notice_v1(text, text, text),
  public.sefta_payment_person_add_v1(text, text), public.sefta_payment_person_set_active_v1(text, text, boolean),
  public.sefta_payment_entry_add_v1(text, text, text, double precision, text, text),
  public.sefta_payment_entry_delete_v1(text, text)
  TO authenticated, service_role;
