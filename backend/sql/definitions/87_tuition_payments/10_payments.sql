-- Tuition payments (collection tuition_payments): recorded only through sefta_record_tuition_payment_v1, one
-- transaction that locks the student's row, checks the caller, the amounts and the receiving accountant against the
-- stored records, allocates the receipt number of the school and academic year, writes the payment
-- and the student's totals together and answers the payment's id.
--
-- Who records: the system administrator and the school's own accounts department (role investor, not founders).
-- Who reads:   the school's accounts department (founders included), monitors and managers, each for their own
--              schools; a student their own payments. Nobody writes the collection directly, the administrator
--              included: every payment carries a registered receipt number and moved the student's totals.
-- Accountants: the ones offered are the school's settings accountant, else the active accountants of the school's
--              owner, else the caller; the server accepts only those and takes the name from the stored record.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The owner keys a school record names (investorKey, investorId, parentInvestorId), trimmed, non-empty.
CREATE OR REPLACE FUNCTION sefta_private.tuition_school_owner_keys(p_school_id text) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(array_agg(DISTINCT btrim(k.key_value)), '{}')
    FROM public.sefta_documents s
    CROSS JOIN LATERAL (VALUES (s.data ->> 'investorKey'), (s.data ->> 'investorId'), (s.data ->> 'parentInvestorId')) AS k(key_value)
   WHERE s.collection_path = 'schools' AND s.document_id = p_school_id
     AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(btrim(k.key_value), '') <> ''
$$;

-- The receiving accountants offered for a payment of the school, as [{id, name}]: the school settings' accountant
-- when it has a name; else the active accountants of the school's owner, by name (character codes); else the
-- caller (id and name from the caller's profile) when both are known; else none.
CREATE OR REPLACE FUNCTION sefta_private.tuition_payment_accountants(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_schedule jsonb;
  v_name text;
  v_id text;
  v_list jsonb;
  v_profile jsonb := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  v_owner_keys text[];
BEGIN
  SELECT d.data INTO v_schedule FROM public.sefta_documents d
   WHERE d.collection_path = 'ostrel_payment_schedules' AND d.document_id = p_school_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  v_name := sefta_private.tuition_text(v_schedule -> 'accountantName');
  IF v_name <> '' THEN
    v_id := sefta_private.tuition_text(v_schedule -> 'accountantId');
    RETURN jsonb_build_array(jsonb_build_object('id', CASE WHEN v_id = '' THEN p_school_id ELSE v_id END, 'name', v_name));
  END IF;
  -- The owner's keys once, then the owner's accountants through their key's index: the cost does not grow with the
  -- accountants of other owners.
  v_owner_keys := sefta_private.tuition_school_owner_keys(p_school_id);
  SELECT coalesce(jsonb_agg(jsonb_build_object('id', a.document_id,
                                               'name', coalesce(nullif(sefta_private.tuition_text(a.data -> 'name'), ''), 'محاسب'))
                            ORDER BY coalesce(a.data ->> 'name', '') COLLATE "C", a.document_id), '[]'::jsonb)
    INTO v_list
    FROM public.sefta_documents a
   WHERE a.collection_path = 'ostrel_accountants'
     AND coalesce(a.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(a.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
     AND btrim(coalesce(a.data ->> 'investorKey', '')) = ANY (v_owner_keys);
  IF jsonb_array_length(v_list) > 0 THEN
    RETURN v_list;
  END IF;
  v_id := coalesce(auth.uid()::text, '');
  v_name := sefta_private.tuition_text(coalesce(v_profile -> 'fullName', v_profile -> 'name'));
  IF v_id <> '' AND v_name <> '' THEN
    RETURN jsonb_build_array(jsonb_build_object('id', v_id, 'name', v_name));
  END IF;
  RETURN '[]'::jsonb;
END
$$;

-- The academic year (August to July, "2025-2026") of a payment's day in the schools' zone: receipt numbers are
-- unique per school and academic year.
CREATE OR REPLACE FUNCTION sefta_private.tuition_receipt_year(p_date timestamptz) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
DECLARE
  v_day date := (p_date AT TIME ZONE sefta_private.school_runtime_zone())::date;
  v_first integer := extract(year FROM v_day)::integer - CASE WHEN extract(month FROM v_day) >= 8 THEN 0 ELSE 1 END;
BEGIN
  RETURN v_first::text || '-' || (v_first + 1)::text;
END
$$;

-- The n-th receipt number (n from 0 to 89999) of a school year with that key: a keyed permutation of 10000..99999
-- (four rounds of a Feistel network on the two base-300 digits of n, each round's value from HMAC-SHA-256 with the
-- key), so every n gives another number and the numbers do not show how many came before.
CREATE OR REPLACE FUNCTION sefta_private.tuition_receipt_number_at(p_key bytea, p_n integer) RETURNS integer
LANGUAGE plpgsql IMMUTABLE STRICT SET search_path = '' AS $$
DECLARE
  v_left integer := p_n / 300;
  v_right integer := p_n % 300;
  v_mac bytea;
  v_next integer;
BEGIN
  IF p_n < 0 OR p_n >= 90000 THEN
    RAISE EXCEPTION USING ERRCODE = '22003', MESSAGE = 'receipt index out of range';
  END IF;
  FOR v_round IN 0..3 LOOP
    v_mac := extensions.hmac(int4send(v_round) || int4send(v_right), p_key, 'sha256');
    v_next := (v_left + ((get_byte(v_mac, 0) << 16) | (get_byte(v_mac, 1) << 8) | get_byte(v_mac, 2)) % 300) % 300;
    v_left := v_right;
    v_right := v_next;
  END LOOP;
  RETURN 10000 + v_left * 300 + v_right;
END
$$;

-- Takes the next receipt number of the school and academic year and registers it for the payment. The year's
-- counter row is locked until the payment commits, so payments of one school and year take their numbers one after
-- another without retries; the cost is the same however many numbers the school holds. A number registered before
-- the counter existed (receipts issued earlier in that year) is passed over. When the year's 90,000 numbers are
-- all issued the payment is refused.
CREATE OR REPLACE FUNCTION sefta_private.tuition_allocate_receipt(p_school_id text, p_year text, p_payment_path text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_issued integer;
  v_key bytea;
  v_candidate text;
BEGIN
  INSERT INTO sefta_private.tuition_receipt_counters AS c (school_id, receipt_year, issued, draw_key)
  VALUES (p_school_id, p_year, 0, extensions.gen_random_bytes(32))
  ON CONFLICT (school_id, receipt_year) DO UPDATE SET issued = c.issued
  RETURNING c.issued, c.draw_key INTO v_issued, v_key;
  LOOP
    IF v_issued >= 90000 THEN
      RAISE EXCEPTION USING ERRCODE = '53400', MESSAGE = 'لم يبق رقم وصل متاح لهذه المدرسة في هذه السنة الدراسية';
    END IF;
    v_candidate := sefta_private.tuition_receipt_number_at(v_key, v_issued)::text;
    v_issued := v_issued + 1;
    INSERT INTO sefta_private.tuition_receipt_numbers (school_id, receipt_year, receipt_number, payment_path)
    VALUES (p_school_id, p_year, v_candidate, p_payment_path) ON CONFLICT DO NOTHING;
    EXIT WHEN FOUND;
  END LOOP;
  UPDATE sefta_private.tuition_receipt_counters c SET issued = v_issued
   WHERE c.school_id = p_school_id AND c.receipt_year = p_year;
  RETURN v_candidate;
END
$$;

-- A whole number of dinars, 0 or more, that a double holds exactly.
CREATE OR REPLACE FUNCTION sefta_private.tuition_whole_amount(p_value double precision) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT p_value IS NOT NULL AND p_value <> 'NaN'::double precision AND p_value >= 0
     AND p_value <= 9007199254740991 AND p_value = trunc(p_value)
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures

-- The receiving accountants the payment dialog offers for a school: [{id, name}], possibly empty.
CREATE OR REPLACE FUNCTION public.sefta_payment_accountants_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_manages_tuition_of(btrim(coalesce(p_school_id, ''))) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الحسابات متاح لمدير النظام أو المستثمر';
  END IF;
  RETURN sefta_private.tuition_payment_accountants(btrim(p_school_id));
END
$$;

-- Records one payment of a student. p_method "cash" (the cash amount, no card part), "card" (the card amount, no
-- cash part) or "mixed" (either part may be 0); both parts whole dinars, their sum above 0 and at most the remaining
-- amount on the stored figures. p_payment_date: the chosen day as an ISO-8601 date-time (the client sends 12:00 of
-- the day in its time zone), from 2020-01-01 to 2100-01-01. p_accountant_id: one of the accountants offered for
-- the school. Answers {paymentId, receiptNumber, receiptYear, amount, gross, discount, net, paid, remaining, paymentDate,
-- accountantName, userUid, studentName}.
CREATE OR REPLACE FUNCTION public.sefta_record_tuition_payment_v1(p_student_id text, p_method text, p_cash_amount double precision,
                                                                  p_card_amount double precision, p_payment_date text,
                                                                  p_accountant_id text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb := sefta_private.tuition_lock_student(p_student_id);
  v_school text;
  v_method text := coalesce(p_method, '');
  v_cash double precision := coalesce(p_cash_amount, 0);
  v_card double precision := coalesce(p_card_amount, 0);
  v_total double precision;
  v_figures jsonb;
  v_net double precision;
  v_remaining double precision;
  v_paid double precision;
  v_enabled boolean;
  v_discount double precision := 0;
  v_date timestamptz;
  v_date_text text;
  v_accountant jsonb;
  v_accountant_name text;
  v_accountant_id text := btrim(coalesce(p_accountant_id, ''));
  v_now timestamptz := clock_timestamp();
  v_now_text text;
  v_id bigint;
  v_path text;
  v_receipt text;
  v_receipt_year text;
  v_patch jsonb;
BEGIN
  v_school := sefta_private.tuition_text(v_data -> 'schoolId');
  IF v_method NOT IN ('cash', 'card', 'mixed') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر نوع التسديد';
  END IF;
  IF NOT sefta_private.tuition_whole_amount(v_cash) OR NOT sefta_private.tuition_whole_amount(v_card)
     OR (v_method = 'cash' AND v_card <> 0) OR (v_method = 'card' AND v_cash <> 0) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر أو أدخل مبلغاً صحيحاً ضمن المتبقي';
  END IF;
  v_total := v_cash + v_card;
  IF v_total <= 0 OR v_total > 9007199254740991 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر أو أدخل مبلغاً صحيحاً ضمن المتبقي';
  END IF;
  BEGIN
    -- An ISO-8601 date-time with its offset ("2024-05-10T12:00:00+03:00", "…Z"); nothing else.
    IF btrim(coalesce(p_payment_date, '')) !~ '^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,6})?)?(Z|[+-]\d{2}(:?\d{2})?)$' THEN
      RAISE EXCEPTION USING ERRCODE = '22007';
    END IF;
    v_date := btrim(p_payment_date)::timestamptz;
  EXCEPTION WHEN OTHERS THEN
    v_date := NULL;
  END;
  IF v_date IS NULL OR v_date < '2020-01-01 00:00:00+00'::timestamptz - interval '1 day'
     OR v_date > '2100-01-01 00:00:00+00'::timestamptz + interval '1 day' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تاريخ التسديد غير صالح';
  END IF;

  -- The figures on the stored record (the caller's copy may be stale).
  v_figures := sefta_private.tuition_figures(v_data);
  v_net := (v_figures ->> 'net')::double precision;
  v_paid := (v_figures ->> 'paid')::double precision;
  v_remaining := (v_figures ->> 'remaining')::double precision;
  IF v_net <= 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حدد قيمة القسط أولاً';
  END IF;
  IF v_remaining <= 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'القسط مسدّد بالكامل';
  END IF;
  IF v_total > v_remaining THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'مبلغ التسديد أكبر من المبلغ المتبقي';
  END IF;

  SELECT e.value INTO v_accountant FROM jsonb_array_elements(sefta_private.tuition_payment_accountants(v_school)) e(value)
   WHERE e.value ->> 'id' = v_accountant_id LIMIT 1;
  IF v_accountant_id = '' OR v_accountant IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر المحاسب المستلم';
  END IF;
  v_accountant_name := coalesce(nullif(v_accountant ->> 'name', ''), 'المحاسب');

  -- The payment's id: the current microseconds, the next free one when another payment holds them.
  v_id := (extract(epoch FROM v_now) * 1000000)::bigint;
  WHILE EXISTS (SELECT 1 FROM public.sefta_documents d WHERE d.path = 'tuition_payments/' || v_id::text) LOOP
    v_id := v_id + 1;
  END LOOP;
  v_path := 'tuition_payments/' || v_id::text;
  v_date_text := sefta_private.iso_utc_text(v_date);
  v_now_text := sefta_private.iso_utc_text(v_now);

  v_enabled := coalesce(v_data -> 'tuitionDiscountEnabled' = 'true'::jsonb, false);
  v_patch := jsonb_build_object(
    'tuitionPaid', v_paid + v_total,
    'tuitionRemaining', greatest(0, v_net - (v_paid + v_total)),
    'lastPaymentAt', v_date_text,
    'paymentReminderClearedAt', v_now_text,
    'tuitionUpdatedAt', v_now_text);
  IF v_enabled THEN
    v_discount := (v_figures ->> 'discount')::double precision;
    v_patch := v_patch || jsonb_build_object('tuitionDiscountBaseAmount', (v_figures ->> 'gross')::double precision,
                                             'tuitionDiscountAppliedAmount', v_discount);
  END IF;
  v_data := sefta_private.tuition_write_student(p_student_id, v_patch);

  -- The receipt number last: its school year's counter stays locked until the commit, so as little as possible
  -- comes after it.
  v_receipt_year := sefta_private.tuition_receipt_year(v_date);
  v_receipt := sefta_private.tuition_allocate_receipt(v_school, v_receipt_year, v_path);
  LOOP
    INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
    VALUES (v_path, 'tuition_payments', v_id::text, jsonb_build_object(
      'studentId', p_student_id,
      'studentName', sefta_private.tuition_text(v_data -> 'fullName'),
      'schoolId', v_school,
      'schoolName', sefta_private.tuition_text(v_data -> 'schoolName'),
      'receiptNumber', v_receipt,
      'receiptYear', v_receipt_year,
      'amount', v_total,
      'paymentDate', v_date_text,
      'accountantId', v_accountant_id,
      'accountantName', v_accountant_name,
      'paymentMethod', v_method,
      'cashAmount', v_cash,
      'cardAmount', v_card,
      'recordedByUid', coalesce(auth.uid()::text, ''),
      'createdAt', v_now_text), v_now)
    ON CONFLICT (path) DO NOTHING;
    EXIT WHEN FOUND;
    v_id := v_id + 1;
    v_path := 'tuition_payments/' || v_id::text;
    UPDATE sefta_private.tuition_receipt_numbers r SET payment_path = v_path
     WHERE r.school_id = v_school AND r.receipt_year = v_receipt_year AND r.receipt_number = v_receipt;
  END LOOP;

  RETURN sefta_private.tuition_figures(v_data) || jsonb_build_object(
    'paymentId', v_id::text, 'receiptNumber', v_receipt, 'receiptYear', v_receipt_year, 'amount', v_total, 'paymentDate', v_date_text,
    'accountantName', v_accountant_name, 'userUid', sefta_private.tuition_text(v_data -> 'userUid'),
    'studentName', sefta_private.tuition_text(v_data -> 'fullName'));
END
$$;

-- The number of payments of each student of a school who has any: [{student_id, paid_count}], for those who read
-- the school's tuition accounts.
CREATE OR REPLACE FUNCTION public.ostrel_paid_installment_counts_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_rows jsonb;
BEGIN
  IF NOT sefta_private.caller_is_active()
     OR NOT (sefta_private.is_super_admin() OR sefta_private.caller_reads_tuition_of(v_school)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية عرض حسابات هذه المدرسة';
  END IF;
  SELECT coalesce(jsonb_agg(jsonb_build_object('student_id', c.student_id, 'paid_count', c.paid_count) ORDER BY c.student_id), '[]'::jsonb)
    INTO v_rows
    FROM (SELECT p.data ->> 'studentId' AS student_id, count(*) AS paid_count
            FROM public.sefta_documents p
           WHERE p.collection_path = 'tuition_payments'
             AND p.data ->> 'schoolId' = v_school
             AND coalesce(p.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
             AND coalesce(p.data ->> 'studentId', '') <> ''
           GROUP BY p.data ->> 'studentId') c;
  RETURN v_rows;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Nobody writes payments directly: only the procedures (which run with the definer's rights) do.

DROP TRIGGER IF EXISTS sefta_documents_tuition_payments_insert ON public.sefta_documents;
CREATE TRIGGER sefta_documents_tuition_payments_insert BEFORE INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'tuition_payments') EXECUTE FUNCTION sefta_private.refuse_direct_writes('تُسجَّل الدفعات من بطاقة حساب الطالب فقط');
DROP TRIGGER IF EXISTS sefta_documents_tuition_payments_change ON public.sefta_documents;
CREATE TRIGGER sefta_documents_tuition_payments_change BEFORE UPDATE OR DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path = 'tuition_payments') EXECUTE FUNCTION sefta_private.refuse_direct_writes('تُسجَّل الدفعات من بطاقة حساب الطالب فقط');

DROP FUNCTION IF EXISTS sefta_private.guard_tuition_payments();

-- ---------------------------------------------------------------------------------------------
-- Grants

REVOKE EXECUTE ON FUNCTION sefta_private.tuition_school_owner_keys(text), sefta_private.tuition_payment_accountants(text),
  sefta_private.tuition_allocate_receipt(text, text, text), sefta_private.tuition_receipt_year(timestamptz),
  sefta_private.tuition_receipt_number_at(bytea, integer), sefta_private.tuition_whole_amount(double precision)
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_payment_accountants_v1(text),
  public.sefta_record_tuition_payment_v1(text, text, double precision, double precision, text, text),
  public.ostrel_paid_installment_counts_v1(text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_payment_accountants_v1(text),
  public.sefta_record_tuition_payment_v1(text, text, double precision, double precision, text, text),
  public.ostrel_paid_installment_counts_v1(text)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_tuition_payments_read ON public.sefta_documents;
CREATE POLICY sefta_tuition_payments_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'tuition_payments'
         AND (data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_staff_school_ids())::text[])
              OR data ->> 'studentId' = (SELECT sefta_private.caller_student_role_id())));
