-- The tuition accounts: the tuition fields of the students records, the schools' payment settings
-- (ostrel_payment_schedules), payment preferences (sefta_account_payment_preferences) and
-- accountants (ostrel_accountants), and the procedures through which the accounts department
-- changes them.
--
-- Who changes a tuition account: the system administrator and the accounts department of the
--           school (role investor, not founders), and only through the procedures below, each one
--           transaction that locks the student's row, reads the stored figures afresh and checks
--           the rules on them. A direct write of a students record (the roster's whole-record
--           writes included) never changes the tuition fields: the stored ones are kept (the guard
--           trigger below), so a stale copy written back cannot undo a fee or a payment. A new
--           record written directly starts with an empty account (fee, paid and remaining 0).
-- Reading:  the students rules (70_students) decide who reads the records; the settings,
--           preferences and accountants of a school are read by its accounts department
--           (founders included), monitors and managers, each for their own schools only.
-- Settings: ostrel_payment_schedules is written only by sefta_save_payment_schedule_v1, which
--           also re-prices the school's students by grade in the same transaction (one statement
--           per grade). Preferences are written directly by the school's accounts department, in
--           the shape the program reads (checked here). Accountants belong to an owner
--           (investorKey): the owner's non-founder accounts department and the administrator
--           write them.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The tuition keys of a students record that only the procedures change.
CREATE OR REPLACE FUNCTION sefta_private.tuition_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT ARRAY['tuitionFee', 'tuitionFeeSource', 'tuitionFeeGrade', 'tuitionPaid', 'tuitionRemaining',
               'tuitionDiscountEnabled', 'tuitionDiscountType', 'tuitionDiscountValue', 'tuitionDiscountNote',
               'tuitionDiscountBaseAmount', 'tuitionDiscountAppliedAmount', 'lastPaymentAt',
               'paymentReminderClearedAt', 'tuitionUpdatedAt']::text[]
$$;

-- The stored-number rule: a JSON number as it is; a text that reads as a decimal number (sign,
-- digits, point, exponent, blanks around) as that number; anything else 0.
CREATE OR REPLACE FUNCTION sefta_private.tuition_number(p_value jsonb) RETURNS double precision
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_text text;
BEGIN
  IF p_value IS NULL THEN
    RETURN 0;
  END IF;
  IF jsonb_typeof(p_value) = 'number' THEN
    RETURN (p_value #>> '{}')::double precision;
  END IF;
  IF jsonb_typeof(p_value) <> 'string' THEN
    RETURN 0;
  END IF;
  v_text := btrim(p_value #>> '{}', E' \t\n\r\f\v');
  IF v_text !~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$' THEN
    RETURN 0;
  END IF;
  RETURN v_text::double precision;
EXCEPTION WHEN numeric_value_out_of_range OR invalid_text_representation THEN
  RETURN 0;
END
$$;

-- The discount amount: "percent" of the gross fee (value clamped to 0..100), "amount" the value; any
-- other type 0; the result clamped to 0..gross (gross below 0 counts as 0).
CREATE OR REPLACE FUNCTION sefta_private.tuition_discount(p_type text, p_gross double precision, p_value double precision)
RETURNS double precision
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE
           WHEN p_type = 'percent' THEN least(greatest(greatest(p_gross, 0) * least(greatest(p_value, 0), 100) / 100, 0), greatest(p_gross, 0))
           WHEN p_type = 'amount' THEN least(greatest(p_value, 0), greatest(p_gross, 0))
           ELSE 0
         END
$$;

-- The matching form of an Arabic grade or student name: trimmed; short-vowel marks, tanween, shadda,
-- sukun and tatweel removed; alef forms made a plain alef, alef maqsura ya, the hamza seats their
-- letter, taa marbuta haa; every run of white space one blank (no second trim).
CREATE OR REPLACE FUNCTION sefta_private.tuition_normalize(p_text text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT regexp_replace(
           translate(
             regexp_replace(btrim(coalesce(p_text, ''), E' \t\n\r\f\v'), '[ً-ْـ]', '', 'g'),
             'إأآٱىؤئة', 'اااايويه'),
           '\s+', ' ', 'g')
$$;

-- A JSON value as trimmed text ('' for null or missing).
CREATE OR REPLACE FUNCTION sefta_private.tuition_text(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT btrim(CASE WHEN p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN ''
                    WHEN jsonb_typeof(p_value) = 'string' THEN p_value #>> '{}'
                    ELSE p_value::text END, E' \t\n\r\f\v')
$$;

-- The caller changes the tuition accounts of the school: the administrator, or an active non-founder
-- accounts department (role investor) whose schools include it.
CREATE OR REPLACE FUNCTION sefta_private.caller_manages_tuition_of(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_is_active() OR coalesce(p_school_id, '') = '' THEN
    RETURN false;
  END IF;
  IF sefta_private.is_super_admin() THEN
    RETURN true;
  END IF;
  RETURN sefta_private.caller_role() = 'investor' AND NOT sefta_private.caller_is_founder()
     AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

-- The caller reads the tuition settings of the school: the school's accounts department (founders
-- included), monitors and managers.
CREATE OR REPLACE FUNCTION sefta_private.caller_reads_tuition_of(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN coalesce(p_school_id, '') <> ''
     AND sefta_private.caller_role() IN ('investor', 'founder', 'monitor', 'manager')
     AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

-- The owner keys the caller's schools name (investorKey, investorId, parentInvestorId of each school
-- record), and the caller's own id when the caller is an owner account.
CREATE OR REPLACE FUNCTION sefta_private.caller_owner_keys_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_keys text[];
BEGIN
  SELECT coalesce(array_agg(DISTINCT k.key_value), '{}') INTO v_keys
    FROM public.sefta_documents s
    CROSS JOIN LATERAL (VALUES (s.data ->> 'investorKey'), (s.data ->> 'investorId'), (s.data ->> 'parentInvestorId')) AS k(key_value)
   WHERE s.collection_path = 'schools'
     AND s.document_id = ANY (sefta_private.caller_school_ids_of(p_caller))
     AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(btrim(k.key_value), '') <> '';
  IF sefta_private.caller_role_of(p_caller) = 'investor' AND (p_caller).uid IS NOT NULL THEN
    v_keys := v_keys || (p_caller).uid::text;
  END IF;
  RETURN v_keys;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_owner_keys() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_owner_keys_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_owner_keys_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- A positive whole number of dinars that a double holds exactly.
CREATE OR REPLACE FUNCTION sefta_private.tuition_valid_amount(p_value jsonb) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v numeric;
BEGIN
  IF p_value IS NULL OR jsonb_typeof(p_value) <> 'number' THEN
    RETURN false;
  END IF;
  v := (p_value #>> '{}')::numeric;
  RETURN v > 0 AND v <= 9007199254740991 AND v = trunc(v);
END
$$;

-- Payment preferences as the program stores them: fileOpeningFee a valid amount; fixedPaymentAmounts a
-- list of at most 30 valid amounts, no two equal; schoolId the document's id.
CREATE OR REPLACE FUNCTION sefta_private.payment_preferences_valid(p_document_id text, p_data jsonb) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_list jsonb := p_data -> 'fixedPaymentAmounts';
BEGIN
  IF NOT sefta_private.tuition_valid_amount(p_data -> 'fileOpeningFee') THEN
    RETURN false;
  END IF;
  IF v_list IS NULL OR jsonb_typeof(v_list) <> 'array' OR jsonb_array_length(v_list) > 30 THEN
    RETURN false;
  END IF;
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(v_list) e(value) WHERE NOT sefta_private.tuition_valid_amount(e.value)) THEN
    RETURN false;
  END IF;
  IF (SELECT count(DISTINCT (e.value #>> '{}')::numeric) FROM jsonb_array_elements(v_list) e(value)) <> jsonb_array_length(v_list) THEN
    RETURN false;
  END IF;
  RETURN jsonb_typeof(p_data -> 'schoolId') = 'string' AND p_data ->> 'schoolId' = p_document_id;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The guard of the tuition fields

-- True when a live students row is stored at the path (read with the definer's rights).
CREATE OR REPLACE FUNCTION sefta_private.tuition_live_row_exists(p_path text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM public.sefta_documents d
                  WHERE d.path = p_path AND d.collection_path = 'students' AND jsonb_typeof(d.data) = 'object'
                    AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb)
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.tuition_live_row_exists(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.tuition_live_row_exists(text) TO authenticated, service_role;

-- Direct writes by signed-in callers (REST, the document layer's merge) never change a tuition
-- field: on an update the stored values are kept (a key the stored record lacks is dropped), and a
-- new record (or one revived from a soft delete) may only start with an empty account. The
-- procedures below run with the definer's rights and pass.
CREATE OR REPLACE FUNCTION sefta_private.guard_student_tuition() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_key text;
  v_keys text[];
  v_old jsonb;
BEGIN
  IF NEW.collection_path <> 'students' OR current_user NOT IN ('authenticated', 'anon') THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' AND jsonb_typeof(OLD.data) = 'object'
     AND coalesce(OLD.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb THEN
    v_old := OLD.data;
    v_keys := sefta_private.tuition_keys();
    -- Neither record holds a tuition field: keeping the stored ones changes nothing. (A bulk write of
    -- records without them would otherwise rebuild each record once per field.)
    IF jsonb_typeof(NEW.data) = 'object' AND NOT (NEW.data ?| v_keys) AND NOT (v_old ?| v_keys) THEN
      RETURN NEW;
    END IF;
    FOREACH v_key IN ARRAY v_keys LOOP
      IF v_old ? v_key THEN
        NEW.data := jsonb_set(NEW.data, ARRAY[v_key], v_old -> v_key, true);
      ELSE
        NEW.data := NEW.data - v_key;
      END IF;
    END LOOP;
    RETURN NEW;
  END IF;
  -- A record without any of the fields judged below starts with an empty account, new or not; only
  -- a record that carries one needs the look-up of the stored row.
  IF NOT (NEW.data ?| ARRAY['tuitionFee', 'tuitionPaid', 'tuitionRemaining', 'tuitionDiscountValue',
                            'tuitionDiscountBaseAmount', 'tuitionDiscountAppliedAmount', 'tuitionDiscountEnabled',
                            'lastPaymentAt', 'paymentReminderClearedAt']) THEN
    RETURN NEW;
  END IF;
  -- The row an upsert proposes for a path that holds a live record is not a new account: the
  -- update that follows is judged above.
  IF TG_OP = 'INSERT' AND sefta_private.tuition_live_row_exists(NEW.path) THEN
    RETURN NEW;
  END IF;
  -- A new account: no fee, nothing paid, no discount, no payment date.
  IF sefta_private.tuition_number(NEW.data -> 'tuitionFee') <> 0
     OR sefta_private.tuition_number(NEW.data -> 'tuitionPaid') <> 0
     OR sefta_private.tuition_number(NEW.data -> 'tuitionRemaining') <> 0
     OR sefta_private.tuition_number(NEW.data -> 'tuitionDiscountValue') <> 0
     OR sefta_private.tuition_number(NEW.data -> 'tuitionDiscountBaseAmount') <> 0
     OR sefta_private.tuition_number(NEW.data -> 'tuitionDiscountAppliedAmount') <> 0
     OR NEW.data -> 'tuitionDiscountEnabled' = 'true'::jsonb
     OR jsonb_typeof(NEW.data -> 'lastPaymentAt') NOT IN ('null')
     OR jsonb_typeof(NEW.data -> 'paymentReminderClearedAt') NOT IN ('null') THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = 'حساب القسط يبدأ فارغاً ويتغير من صفحة الحسابات فقط';
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.guard_student_tuition() FROM PUBLIC, anon;

-- Named to run after the students password trigger and before the realtime feed sees the row.
DROP TRIGGER IF EXISTS sefta_documents_students_tuition ON public.sefta_documents;
CREATE TRIGGER sefta_documents_students_tuition BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'students') EXECUTE FUNCTION sefta_private.guard_student_tuition();

-- ---------------------------------------------------------------------------------------------
-- Procedure helpers

-- The live students row of an id, locked for the rest of the transaction, or a not-found error;
-- then the caller's right over its school.
CREATE OR REPLACE FUNCTION sefta_private.tuition_lock_student(p_student_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
BEGIN
  IF NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الحسابات متاح لمدير النظام أو المستثمر';
  END IF;
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = coalesce(p_student_id, '')
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_data IS NULL OR NOT sefta_private.caller_manages_tuition_of(v_data ->> 'schoolId') THEN
    -- A student outside the caller's schools is not told apart from a missing one.
    IF v_data IS NOT NULL AND sefta_private.caller_reads_tuition_of(v_data ->> 'schoolId') THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الحسابات متاح لمدير النظام أو المستثمر';
    END IF;
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'حساب الطالب غير موجود';
  END IF;
  RETURN v_data;
END
$$;

-- The approved fee of a grade in a school's payment settings: the first tuitionByGrade entry (in
-- stored order) whose key matches the grade in its matching form and whose value reads above 0; 0
-- when none.
CREATE OR REPLACE FUNCTION sefta_private.tuition_approved_fee(p_school_id text, p_grade text) RETURNS double precision
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_map jsonb;
  v_key text;
  v_value jsonb;
  v_fee double precision;
  v_grade text := sefta_private.tuition_normalize(p_grade);
BEGIN
  IF btrim(coalesce(p_grade, '')) = '' THEN
    RETURN 0;
  END IF;
  SELECT d.data -> 'tuitionByGrade' INTO v_map FROM public.sefta_documents d
   WHERE d.collection_path = 'ostrel_payment_schedules' AND d.document_id = p_school_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_map IS NULL OR jsonb_typeof(v_map) <> 'object' THEN
    RETURN 0;
  END IF;
  -- jsonb keeps object keys in its own order; the text form keeps the stored order.
  FOR v_key, v_value IN SELECT e.key, e.value FROM json_each(v_map::text::json) e LOOP
    IF sefta_private.tuition_normalize(v_key) = v_grade THEN
      v_fee := sefta_private.tuition_number(v_value::jsonb);
      IF v_fee > 0 THEN
        RETURN v_fee;
      END IF;
    END IF;
  END LOOP;
  RETURN 0;
END
$$;

-- The figures of a student map: {gross, discount, net, paid, remaining}.
CREATE OR REPLACE FUNCTION sefta_private.tuition_figures(p_data jsonb) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_gross double precision := sefta_private.tuition_number(p_data -> 'tuitionFee');
  v_paid double precision := sefta_private.tuition_number(p_data -> 'tuitionPaid');
  v_discount double precision := 0;
  v_net double precision;
BEGIN
  IF p_data -> 'tuitionDiscountEnabled' = 'true'::jsonb THEN
    v_discount := sefta_private.tuition_discount(coalesce(p_data ->> 'tuitionDiscountType', ''), v_gross,
                                                 sefta_private.tuition_number(p_data -> 'tuitionDiscountValue'));
  END IF;
  v_net := greatest(0, v_gross - v_discount);
  RETURN jsonb_build_object('gross', v_gross, 'discount', v_discount, 'net', v_net, 'paid', v_paid,
                            'remaining', greatest(0, v_net - v_paid));
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.tuition_write_student(p_student_id text, p_patch jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
BEGIN
  UPDATE public.sefta_documents d
     SET data = d.data || p_patch, updated_at = clock_timestamp()
   WHERE d.collection_path = 'students' AND d.document_id = p_student_id
  RETURNING d.data INTO v_data;
  RETURN v_data;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Fee and discount of one student

-- Sets a student's gross fee: the grade's approved fee (p_use_grade_fee) or p_fee typed as an
-- exception. Refused when the fee or the fee after the discount falls below what is paid; the paid
-- total is the stored one, never the caller's copy. Returns the new figures with the fee source.
CREATE OR REPLACE FUNCTION public.sefta_tuition_set_fee_v1(p_student_id text, p_use_grade_fee boolean, p_fee double precision)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb := sefta_private.tuition_lock_student(p_student_id);
  v_grade text;
  v_fee double precision;
  v_paid double precision;
  v_enabled boolean;
  v_discount double precision := 0;
  v_source text;
BEGIN
  v_grade := sefta_private.tuition_text(coalesce(v_data -> 'gradeName', v_data -> 'grade'));
  IF coalesce(p_use_grade_fee, false) THEN
    v_fee := sefta_private.tuition_approved_fee(v_data ->> 'schoolId', v_grade);
    IF v_fee <= 0 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا توجد قيمة معتمدة لهذا الصف في الإعدادات.';
    END IF;
    v_source := 'grade_default';
  ELSE
    IF p_fee IS NULL OR p_fee = 'NaN'::double precision OR p_fee < 0 OR p_fee > 9007199254740991 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'أدخل قيمة قسط صحيحة';
    END IF;
    v_fee := p_fee;
    v_source := 'manual';
  END IF;
  v_paid := sefta_private.tuition_number(v_data -> 'tuitionPaid');
  IF v_fee < v_paid THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قيمة القسط لا يمكن أن تكون أقل من المبلغ المسدّد';
  END IF;
  v_enabled := coalesce(v_data -> 'tuitionDiscountEnabled' = 'true'::jsonb, false);
  IF v_enabled THEN
    v_discount := sefta_private.tuition_discount(coalesce(v_data ->> 'tuitionDiscountType', ''), v_fee,
                                                 sefta_private.tuition_number(v_data -> 'tuitionDiscountValue'));
  END IF;
  IF greatest(0, v_fee - v_discount) < v_paid THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'القسط بعد الخصم لا يمكن أن يكون أقل من المبلغ المسدد';
  END IF;
  v_data := sefta_private.tuition_write_student(p_student_id, jsonb_build_object(
    'tuitionFee', v_fee,
    'tuitionFeeSource', v_source,
    'tuitionFeeGrade', v_grade,
    'tuitionDiscountBaseAmount', CASE WHEN v_enabled THEN v_fee ELSE 0 END,
    'tuitionDiscountAppliedAmount', CASE WHEN v_enabled THEN v_discount ELSE 0 END,
    'tuitionRemaining', greatest(0, v_fee - v_discount - v_paid),
    'tuitionUpdatedAt', sefta_private.iso_utc_text(clock_timestamp())));
  RETURN sefta_private.tuition_figures(v_data) || jsonb_build_object('source', v_source);
END
$$;

-- Sets or removes a student's discount. A discount needs a fee above 0, a type ("percent" or
-- "amount") and a value above 0 (a percentage at most 100). A discount may bring the fee below what
-- is paid; the remaining amount is then 0. Returns the new figures.
CREATE OR REPLACE FUNCTION public.sefta_tuition_set_discount_v1(p_student_id text, p_enabled boolean, p_type text,
                                                                p_value double precision, p_note text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb := sefta_private.tuition_lock_student(p_student_id);
  v_enabled boolean := coalesce(p_enabled, false);
  v_fee double precision;
  v_paid double precision;
  v_discount double precision := 0;
  v_value double precision := 0;
BEGIN
  v_fee := sefta_private.tuition_number(v_data -> 'tuitionFee');
  v_paid := sefta_private.tuition_number(v_data -> 'tuitionPaid');
  IF v_enabled THEN
    IF coalesce(p_type, '') NOT IN ('percent', 'amount') THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر نوع الخصم';
    END IF;
    IF p_value IS NULL OR p_value = 'NaN'::double precision OR p_value <= 0 OR p_value > 9007199254740991 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'أدخل قيمة خصم أكبر من صفر';
    END IF;
    IF p_type = 'percent' AND p_value > 100 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نسبة الخصم لا يمكن أن تتجاوز 100%';
    END IF;
    IF v_fee <= 0 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حدد قيمة القسط أولاً قبل إضافة الخصم';
    END IF;
    v_value := p_value;
    v_discount := sefta_private.tuition_discount(p_type, v_fee, v_value);
  END IF;
  v_data := sefta_private.tuition_write_student(p_student_id, jsonb_build_object(
    'tuitionDiscountEnabled', v_enabled,
    'tuitionDiscountType', CASE WHEN v_enabled THEN p_type ELSE '' END,
    'tuitionDiscountValue', v_value,
    'tuitionDiscountBaseAmount', CASE WHEN v_enabled THEN v_fee ELSE 0 END,
    'tuitionDiscountAppliedAmount', v_discount,
    'tuitionDiscountNote', CASE WHEN v_enabled THEN btrim(coalesce(p_note, '')) ELSE '' END,
    'tuitionRemaining', greatest(0, v_fee - v_discount - v_paid),
    'tuitionUpdatedAt', sefta_private.iso_utc_text(clock_timestamp())));
  RETURN sefta_private.tuition_figures(v_data);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Intake of new students

-- The intake-name form of a typed name: trimmed, every run of white space one blank.
CREATE OR REPLACE FUNCTION sefta_private.tuition_clean_name(p_text text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT btrim(regexp_replace(coalesce(p_text, ''), '\s+', ' ', 'g'))
$$;

-- Registers a new student of the school for the manager's approval, with the grade's approved fee
-- (or none). Refused when a student of the same name (in matching form) is in the same grade; the
-- test and the insert run under a lock per school, so two intakes of one student cannot both pass.
-- Returns {studentId, tuitionFee}.
CREATE OR REPLACE FUNCTION public.sefta_tuition_intake_student_v1(p_school_id text, p_grade_name text, p_full_name text,
                                                                  p_guardian_phone text, p_address text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := btrim(coalesce(p_school_id, ''));
  v_grade text := coalesce(p_grade_name, '');
  v_name text := sefta_private.tuition_clean_name(p_full_name);
  v_address text := btrim(coalesce(p_address, ''));
  v_phone text := btrim(coalesce(p_guardian_phone, ''));
  v_profile jsonb := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  v_school_name text;
  v_fee double precision;
  v_id text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF NOT sefta_private.caller_manages_tuition_of(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الحسابات متاح لمدير النظام أو المستثمر';
  END IF;
  IF btrim(v_grade) = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر الصف';
  END IF;
  IF v_name = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم الطالب';
  END IF;
  IF v_address = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب عنوان الطالب';
  END IF;
  IF length(v_name) > 200 OR length(v_address) > 500 OR length(v_phone) > 40 OR length(v_grade) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'النص المدخل أطول من المسموح';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('sefta.tuition.intake:' || v_school));
  IF EXISTS (SELECT 1 FROM public.sefta_documents d
              WHERE d.collection_path = 'students'
                AND d.data ->> 'schoolId' = v_school
                AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                AND coalesce(d.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
                AND sefta_private.tuition_normalize(coalesce(d.data ->> 'fullName', '')) = sefta_private.tuition_normalize(v_name)
                AND sefta_private.tuition_normalize(coalesce(d.data ->> 'gradeName', d.data ->> 'grade', ''))
                    = sefta_private.tuition_normalize(v_grade)) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'هذا الطالب موجود مسبقاً في نفس الصف';
  END IF;
  SELECT coalesce(s.data ->> 'name', '') INTO v_school_name FROM public.sefta_documents s
   WHERE s.collection_path = 'schools' AND s.document_id = v_school;
  v_fee := sefta_private.tuition_approved_fee(v_school, v_grade);
  v_id := (floor(extract(epoch FROM clock_timestamp()) * 1000000))::bigint::text || '_'
          || (floor(random() * 1000000))::int::text || '_' || coalesce(auth.uid()::text, 'local');
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('students/' || v_id, 'students', v_id, jsonb_build_object(
    'fullName', v_name, 'name', v_name, 'schoolId', v_school, 'schoolName', coalesce(v_school_name, ''),
    'gradeName', v_grade, 'grade', v_grade, 'sectionId', '', 'sectionName', '',
    'guardianPhone', v_phone, 'address', v_address, 'isActive', true, 'isDeleted', false,
    'registrationStatus', 'pending_manager', 'managerApprovalStatus', 'pending', 'pendingManagerAssignment', true,
    'createdFrom', 'accounts', 'createdByRole', 'investor', 'createdByUid', coalesce(auth.uid()::text, ''),
    'createdByName', btrim(coalesce(v_profile ->> 'fullName', v_profile ->> 'name', v_profile ->> 'username', '')))
    || jsonb_build_object(
    'tuitionFee', v_fee, 'tuitionFeeSource', CASE WHEN v_fee > 0 THEN 'grade_default' ELSE 'unset' END,
    'tuitionFeeGrade', v_grade, 'tuitionPaid', 0, 'tuitionRemaining', v_fee, 'tuitionDiscountEnabled', false,
    'tuitionDiscountBaseAmount', 0, 'tuitionDiscountAppliedAmount', 0,
    'createdAt', v_now, 'updatedAt', v_now, 'tuitionUpdatedAt', v_now),
    clock_timestamp());
  RETURN jsonb_build_object('studentId', v_id, 'tuitionFee', v_fee);
END
$$;

-- Edits a student still in intake (waiting for the manager or returned by him): name, grade, guardian
-- phone and address; a returned student is sent to the manager again. When the grade changes, nothing
-- is paid and the fee was not typed by hand, the fee follows the new grade. The student's linked app
-- accounts take the new name and grade. One transaction. Returns {resent}.
CREATE OR REPLACE FUNCTION public.sefta_tuition_edit_pending_v1(p_student_id text, p_full_name text, p_grade_name text,
                                                                p_guardian_phone text, p_address text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb := sefta_private.tuition_lock_student(p_student_id);
  v_name text := sefta_private.tuition_clean_name(p_full_name);
  v_grade text := btrim(coalesce(p_grade_name, ''));
  v_address text := btrim(coalesce(p_address, ''));
  v_phone text := btrim(coalesce(p_guardian_phone, ''));
  v_status text := sefta_private.tuition_text(v_data -> 'registrationStatus');
  v_returned boolean;
  v_old_grade text;
  v_fee double precision;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_patch jsonb;
BEGIN
  v_returned := v_status = 'returned_to_accounts';
  IF NOT (v_status IN ('pending_manager', 'returned_to_accounts')
          OR coalesce(v_data -> 'pendingManagerAssignment' = 'true'::jsonb, false)
          OR (coalesce(v_data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb AND v_status <> 'active'
              AND sefta_private.tuition_text(v_data -> 'managerApprovalStatus') <> 'approved'
              AND sefta_private.tuition_text(v_data -> 'sectionId') = ''
              AND sefta_private.tuition_text(v_data -> 'userUid') = '')) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الطالب ليس بانتظار اعتماد المدير';
  END IF;
  IF v_name = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم الطالب';
  END IF;
  IF v_grade = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر الصف';
  END IF;
  IF v_address = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب عنوان الطالب';
  END IF;
  IF length(v_name) > 200 OR length(v_address) > 500 OR length(v_phone) > 40 OR length(v_grade) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'النص المدخل أطول من المسموح';
  END IF;
  v_patch := jsonb_build_object('fullName', v_name, 'name', v_name, 'gradeName', v_grade, 'grade', v_grade,
                                'guardianPhone', v_phone, 'address', v_address, 'updatedAt', v_now);
  IF v_returned THEN
    v_patch := v_patch || jsonb_build_object('registrationStatus', 'pending_manager', 'managerApprovalStatus', 'pending',
                                             'pendingManagerAssignment', true, 'managerReturnReason', '',
                                             'resubmittedAt', v_now);
  END IF;
  v_old_grade := sefta_private.tuition_text(coalesce(v_data -> 'gradeName', v_data -> 'grade'));
  IF v_grade <> v_old_grade AND sefta_private.tuition_number(v_data -> 'tuitionPaid') <= 0
     AND coalesce(v_data ->> 'tuitionFeeSource', '') <> 'manual' THEN
    v_fee := sefta_private.tuition_approved_fee(v_data ->> 'schoolId', v_grade);
    v_patch := v_patch || jsonb_build_object('tuitionFee', v_fee, 'tuitionRemaining', v_fee,
                                             'tuitionFeeSource', CASE WHEN v_fee > 0 THEN 'grade_default' ELSE 'unset' END,
                                             'tuitionFeeGrade', v_grade, 'tuitionUpdatedAt', v_now);
  END IF;
  PERFORM sefta_private.tuition_write_student(p_student_id, v_patch);
  UPDATE public.sefta_documents u
     SET data = u.data || jsonb_build_object('fullName', v_name, 'name', v_name, 'gradeName', v_grade, 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE u.collection_path = 'users' AND u.data ->> 'studentId' = p_student_id
     AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN jsonb_build_object('resent', v_returned);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Payment settings and re-pricing by grade

-- Re-prices the school's students whose fee follows their grade: for each grade of p_fees (grade name
-- → fee above 0; names matched in their matching form, a later name winning over an earlier one of
-- the same form) one UPDATE of every live, not deleted student of the school in that grade whose fee
-- source is not "manual". The paid total and the discount settings stay; the discount amount and the
-- remaining amount follow the new fee. Returns the number of students written.
CREATE OR REPLACE FUNCTION sefta_private.tuition_apply_grade_fees(p_school_id text, p_fees jsonb) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_matching jsonb := '{}'::jsonb;
  v_key text;
  v_value jsonb;
  v_fee double precision;
  v_count integer := 0;
  v_rows integer;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF p_fees IS NULL OR jsonb_typeof(p_fees) <> 'object' THEN
    RETURN 0;
  END IF;
  FOR v_key, v_value IN SELECT e.key, e.value FROM json_each(p_fees::text::json) e LOOP
    v_matching := v_matching || jsonb_build_object(sefta_private.tuition_normalize(v_key), v_value::jsonb);
  END LOOP;
  FOR v_key, v_value IN SELECT e.key, e.value FROM jsonb_each(v_matching) e LOOP
    v_fee := sefta_private.tuition_number(v_value);
    CONTINUE WHEN v_fee <= 0;
    UPDATE public.sefta_documents d
       SET data = d.data || jsonb_build_object(
             'tuitionFee', v_fee,
             'tuitionFeeSource', 'grade_default',
             'tuitionFeeGrade', sefta_private.tuition_text(coalesce(d.data -> 'gradeName', d.data -> 'grade')),
             'tuitionDiscountBaseAmount', CASE WHEN d.data -> 'tuitionDiscountEnabled' = 'true'::jsonb THEN v_fee ELSE 0 END,
             'tuitionDiscountAppliedAmount', CASE WHEN d.data -> 'tuitionDiscountEnabled' = 'true'::jsonb
               THEN sefta_private.tuition_discount(coalesce(d.data ->> 'tuitionDiscountType', ''), v_fee,
                                                   sefta_private.tuition_number(d.data -> 'tuitionDiscountValue'))
               ELSE 0 END,
             'tuitionRemaining', greatest(0, v_fee
               - CASE WHEN d.data -> 'tuitionDiscountEnabled' = 'true'::jsonb
                   THEN sefta_private.tuition_discount(coalesce(d.data ->> 'tuitionDiscountType', ''), v_fee,
                                                       sefta_private.tuition_number(d.data -> 'tuitionDiscountValue'))
                   ELSE 0 END
               - sefta_private.tuition_number(d.data -> 'tuitionPaid')),
             'tuitionUpdatedAt', v_now),
           updated_at = clock_timestamp()
     WHERE d.collection_path = 'students'
       AND d.data ->> 'schoolId' = p_school_id
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(d.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(d.data ->> 'tuitionFeeSource', '') <> 'manual'
       AND sefta_private.tuition_text(coalesce(d.data -> 'gradeName', d.data -> 'grade')) <> ''
       AND sefta_private.tuition_normalize(sefta_private.tuition_text(coalesce(d.data -> 'gradeName', d.data -> 'grade'))) = v_key;
    GET DIAGNOSTICS v_rows = ROW_COUNT;
    v_count := v_count + v_rows;
  END LOOP;
  RETURN v_count;
END
$$;

-- Saves a school's payment settings and re-prices its students from the fees per grade, in one
-- transaction. p_settings: dates (list of ISO-8601 texts, at most 60), tuitionByGrade (grade name →
-- fee; entries with an empty name or a fee that is not above 0 are dropped), accountantName (not
-- empty), receiptA4Orientation and receiptA5Orientation ("portrait" or "landscape"). The school's
-- name, accountantId (the school's id) and tuitionOptions (the distinct fees, ascending) are the
-- server's. Returns {repriced}.
CREATE OR REPLACE FUNCTION public.sefta_save_payment_schedule_v1(p_school_id text, p_settings jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_accountant text;
  v_dates jsonb := '[]'::jsonb;
  v_fees jsonb := '{}'::jsonb;
  v_options jsonb;
  v_item jsonb;
  v_key text;
  v_value jsonb;
  v_fee double precision;
  v_a4 text;
  v_a5 text;
  v_school_name text;
  v_repriced integer;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF NOT sefta_private.caller_manages_tuition_of(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الإعدادات متاح لمدير النظام أو الحسابات فقط';
  END IF;
  IF p_settings IS NULL OR jsonb_typeof(p_settings) <> 'object' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الإعدادات غير صالحة';
  END IF;
  v_accountant := sefta_private.tuition_text(p_settings -> 'accountantName');
  IF v_accountant = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المحاسب المسؤول عن المدرسة';
  END IF;
  IF length(v_accountant) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اسم المحاسب أطول من المسموح';
  END IF;
  IF jsonb_typeof(p_settings -> 'dates') = 'array' THEN
    IF jsonb_array_length(p_settings -> 'dates') > 60 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عدد الدفعات أكبر من المسموح';
    END IF;
    FOR v_item IN SELECT e.value FROM jsonb_array_elements(p_settings -> 'dates') e LOOP
      BEGIN
        IF jsonb_typeof(v_item) <> 'string' THEN
          RAISE EXCEPTION USING ERRCODE = '22007';
        END IF;
        PERFORM (v_item #>> '{}')::timestamptz;
      EXCEPTION WHEN OTHERS THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تاريخ دفعة غير صالح';
      END;
    END LOOP;
    SELECT coalesce(jsonb_agg(sefta_private.iso_utc_text((e.value #>> '{}')::timestamptz)
                              ORDER BY (e.value #>> '{}')::timestamptz), '[]'::jsonb)
      INTO v_dates FROM jsonb_array_elements(p_settings -> 'dates') e;
  END IF;
  IF jsonb_typeof(p_settings -> 'tuitionByGrade') = 'object' THEN
    FOR v_key, v_value IN SELECT e.key, e.value FROM json_each((p_settings -> 'tuitionByGrade')::text::json) e LOOP
      v_fee := sefta_private.tuition_number(v_value::jsonb);
      IF btrim(v_key) <> '' AND v_fee > 0 THEN
        IF v_fee > 9007199254740991 OR length(v_key) > 200 THEN
          RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قيمة قسط غير صالحة';
        END IF;
        v_fees := v_fees || jsonb_build_object(btrim(v_key), v_fee);
      END IF;
    END LOOP;
  END IF;
  SELECT coalesce(jsonb_agg(x.fee ORDER BY x.fee), '[]'::jsonb) INTO v_options
    FROM (SELECT DISTINCT (e.value #>> '{}')::double precision AS fee FROM jsonb_each(v_fees) e) x;
  v_a4 := CASE WHEN p_settings ->> 'receiptA4Orientation' = 'landscape' THEN 'landscape' ELSE 'portrait' END;
  v_a5 := CASE WHEN p_settings ->> 'receiptA5Orientation' = 'portrait' THEN 'portrait' ELSE 'landscape' END;
  SELECT coalesce(s.data ->> 'name', '') INTO v_school_name FROM public.sefta_documents s
   WHERE s.collection_path = 'schools' AND s.document_id = v_school;

  INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
  VALUES ('ostrel_payment_schedules/' || v_school, 'ostrel_payment_schedules', v_school, jsonb_build_object(
    'schoolId', v_school, 'schoolName', coalesce(v_school_name, ''), 'dates', v_dates, 'tuitionOptions', v_options,
    'tuitionByGrade', v_fees, 'accountantName', v_accountant, 'accountantId', v_school,
    'receiptA4Orientation', v_a4, 'receiptA5Orientation', v_a5, 'updatedAt', v_now), clock_timestamp())
  ON CONFLICT (path) DO UPDATE
     SET data = CASE WHEN jsonb_typeof(d.data) <> 'object' OR d.data -> '_deleted' = 'true'::jsonb THEN EXCLUDED.data
                     ELSE d.data || EXCLUDED.data END,
         updated_at = EXCLUDED.updated_at;

  v_repriced := sefta_private.tuition_apply_grade_fees(v_school, v_fees);
  RETURN jsonb_build_object('repriced', v_repriced);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Grants

REVOKE EXECUTE ON FUNCTION sefta_private.tuition_keys(), sefta_private.tuition_number(jsonb),
  sefta_private.tuition_discount(text, double precision, double precision), sefta_private.tuition_normalize(text),
  sefta_private.tuition_text(jsonb), sefta_private.caller_manages_tuition_of(text), sefta_private.caller_reads_tuition_of(text),
  sefta_private.caller_owner_keys(), sefta_private.tuition_valid_amount(jsonb), sefta_private.payment_preferences_valid(text, jsonb),
  sefta_private.tuition_figures(jsonb), sefta_private.tuition_clean_name(text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.tuition_keys(), sefta_private.tuition_number(jsonb),
  sefta_private.tuition_discount(text, double precision, double precision), sefta_private.tuition_normalize(text),
  sefta_private.tuition_text(jsonb), sefta_private.caller_manages_tuition_of(text), sefta_private.caller_reads_tuition_of(text),
  sefta_private.caller_owner_keys(), sefta_private.tuition_valid_amount(jsonb), sefta_private.payment_preferences_valid(text, jsonb),
  sefta_private.tuition_figures(jsonb), sefta_private.tuition_clean_name(text)
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION sefta_private.tuition_lock_student(text), sefta_private.tuition_approved_fee(text, text),
  sefta_private.tuition_write_student(text, jsonb), sefta_private.tuition_apply_grade_fees(text, jsonb)
  FROM PUBLIC, anon, authenticated, service_role;

REVOKE EXECUTE ON FUNCTION public.sefta_tuition_set_fee_v1(text, boolean, double precision),
  public.sefta_tuition_set_discount_v1(text, boolean, text, double precision, text),
  public.sefta_tuition_intake_student_v1(text, text, text, text, text),
  public.sefta_tuition_edit_pending_v1(text, text, text, text, text),
  public.sefta_save_payment_schedule_v1(text, jsonb)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_tuition_set_fee_v1(text, boolean, double precision),
  public.sefta_tuition_set_discount_v1(text, boolean, text, double precision, text),
  public.sefta_tuition_intake_student_v1(text, text, text, text, text),
  public.sefta_tuition_edit_pending_v1(text, text, text, text, text),
  public.sefta_save_payment_schedule_v1(text, jsonb)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_payment_schedules_read ON public.sefta_documents;
CREATE POLICY sefta_payment_schedules_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'ostrel_payment_schedules'
         AND document_id = ANY ((SELECT sefta_private.caller_staff_school_ids())::text[]));

DROP POLICY IF EXISTS sefta_payment_preferences_read ON public.sefta_documents;
CREATE POLICY sefta_payment_preferences_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'sefta_account_payment_preferences'
         AND document_id = ANY ((SELECT sefta_private.caller_staff_school_ids())::text[]));

DROP POLICY IF EXISTS sefta_payment_preferences_insert ON public.sefta_documents;
CREATE POLICY sefta_payment_preferences_insert ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'sefta_account_payment_preferences'
              AND sefta_private.caller_manages_tuition_of(document_id)
              AND sefta_private.payment_preferences_valid(document_id, data));

DROP POLICY IF EXISTS sefta_payment_preferences_update ON public.sefta_documents;
CREATE POLICY sefta_payment_preferences_update ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'sefta_account_payment_preferences' AND sefta_private.caller_manages_tuition_of(document_id))
  WITH CHECK (collection_path = 'sefta_account_payment_preferences'
              AND sefta_private.caller_manages_tuition_of(document_id)
              AND sefta_private.payment_preferences_valid(document_id, data));

DROP POLICY IF EXISTS sefta_accountants_read ON public.sefta_documents;
CREATE POLICY sefta_accountants_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'ostrel_accountants'
         AND (SELECT sefta_private.caller_role()) IN ('investor', 'founder', 'monitor', 'manager')
         AND data ->> 'investorKey' = ANY ((SELECT sefta_private.caller_owner_keys())::text[]));

DROP POLICY IF EXISTS sefta_accountants_insert ON public.sefta_documents;
CREATE POLICY sefta_accountants_insert ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'ostrel_accountants'
              AND (SELECT sefta_private.caller_role()) = 'investor' AND NOT (SELECT sefta_private.caller_is_founder())
              AND data ->> 'investorKey' = ANY ((SELECT sefta_private.caller_owner_keys())::text[]));

DROP POLICY IF EXISTS sefta_accountants_update ON public.sefta_documents;
CREATE POLICY sefta_accountants_update ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'ostrel_accountants'
         AND (SELECT sefta_private.caller_role()) = 'investor' AND NOT (SELECT sefta_private.caller_is_founder())
         AND data ->> 'investorKey' = ANY ((SELECT sefta_private.caller_owner_keys())::text[]))
  WITH CHECK (collection_path = 'ostrel_accountants'
              AND (SELECT sefta_private.caller_role()) = 'investor' AND NOT (SELECT sefta_private.caller_is_founder())
              AND data ->> 'investorKey' = ANY ((SELECT sefta_private.caller_owner_keys())::text[]));
