-- Payment corrections: editing and deleting a tuition payment, refunding part or all of one, clearing a refund's
-- kept amount, and the accounts department's deletion of a pending student and restore of a deleted one.
--
-- Every change is one procedure and one transaction. It locks the student's row first (as the payment procedure
-- does, so corrections and new payments of one student wait for each other), then the payment or refund row, checks
-- the caller and the rules on the stored records, writes the change together with its audit record and rewrites the
-- student's totals from the stored payments and refunds. The notices to the school's monitors and founders are
-- written last, each recipient in its own sub-transaction: a failed notice never undoes the change or its record.
--
-- Who corrects payments (edit, delete, refund): the system administrator, and the school's own accounts department
--           (role investor) and manager; never founders. Clearing a kept amount, deleting a pending student and
--           restoring a deleted one belong to the accounts department and the administrator.
-- Records:  tuition_payment_deletions (one per deleted payment, with its receipt number, method and split),
--           tuition_payment_refunds (one per refund; a clearing updates it once) and tuition_payment_edits (one per
--           edit, old and new values). Nobody writes them directly; they are read by the school's accounts
--           department (founders included), monitors and managers, and a student reads their own deletions and
--           refunds.
-- Notices:  the recipients are looked up here, never sent by the client: the monitors bound to the school's owner
--           and the founders whose school list names the school (a founder without schools is not told of every
--           school's money).

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The caller edits, deletes and refunds payments of the school: the administrator, or an active non-founder accounts
-- department (investor) or manager whose schools include it.
CREATE OR REPLACE FUNCTION sefta_private.caller_corrects_payments_of(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_is_active() OR coalesce(p_school_id, '') = '' THEN
    RETURN false;
  END IF;
  IF sefta_private.is_super_admin() THEN
    RETURN true;
  END IF;
  RETURN coalesce(sefta_private.caller_role() IN ('investor', 'manager'), false)
     AND NOT coalesce(sefta_private.caller_is_founder(), true)
     AND coalesce(p_school_id = ANY (sefta_private.caller_school_ids()), false);
END
$$;

-- The acting user as the records name them: {uid, name, role}; the name is the profile's fullName, else name, else
-- username, else the id.
CREATE OR REPLACE FUNCTION sefta_private.correction_actor() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_profile jsonb := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  v_uid text := coalesce(auth.uid()::text, '');
BEGIN
  RETURN jsonb_build_object(
    'uid', v_uid,
    'name', coalesce(nullif(sefta_private.tuition_text(v_profile -> 'fullName'), ''),
                     nullif(sefta_private.tuition_text(v_profile -> 'name'), ''),
                     nullif(sefta_private.tuition_text(v_profile -> 'username'), ''), v_uid),
    'role', sefta_private.tuition_text(v_profile -> 'role'));
END
$$;

-- The school's owner: its investorId, else its parentInvestorId, trimmed ('' when none or no such school).
CREATE OR REPLACE FUNCTION sefta_private.correction_school_owner(p_school_id text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce((SELECT coalesce(nullif(sefta_private.tuition_text(s.data -> 'investorId'), ''),
                                   sefta_private.tuition_text(s.data -> 'parentInvestorId'))
                     FROM public.sefta_documents s
                    WHERE s.collection_path = 'schools' AND s.document_id = p_school_id
                      AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb), '')
$$;

-- A stored payment date as a time: an ISO-8601 text, a number of milliseconds (above 10^12) or seconds (above 10^9),
-- or a {seconds|_seconds, nanoseconds|_nanoseconds} map; null for anything else.
CREATE OR REPLACE FUNCTION sefta_private.correction_time(p_value jsonb) RETURNS timestamptz
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_number double precision;
  v_seconds jsonb;
  v_nanos jsonb;
BEGIN
  IF p_value IS NULL THEN
    RETURN NULL;
  END IF;
  IF jsonb_typeof(p_value) = 'number' THEN
    v_number := trunc((p_value #>> '{}')::double precision);
    IF v_number > 1000000000000 THEN
      RETURN to_timestamp(v_number / 1000.0);
    ELSIF v_number > 1000000000 THEN
      RETURN to_timestamp(v_number);
    END IF;
    RETURN NULL;
  END IF;
  IF jsonb_typeof(p_value) = 'object' THEN
    v_seconds := coalesce(p_value -> 'seconds', p_value -> '_seconds');
    v_nanos := coalesce(p_value -> 'nanoseconds', p_value -> '_nanoseconds');
    IF jsonb_typeof(v_seconds) = 'number' THEN
      RETURN to_timestamp(((v_seconds #>> '{}')::double precision * 1000
                           + CASE WHEN jsonb_typeof(v_nanos) = 'number' THEN trunc((v_nanos #>> '{}')::double precision / 1000000) ELSE 0 END)
                          / 1000.0);
    END IF;
    RETURN NULL;
  END IF;
  IF jsonb_typeof(p_value) = 'string' AND btrim(p_value #>> '{}') ~ '^\d{4}-\d{2}-\d{2}' THEN
    RETURN btrim(p_value #>> '{}')::timestamptz;
  END IF;
  RETURN NULL;
EXCEPTION WHEN OTHERS THEN
  RETURN NULL;
END
$$;

-- A payment date sent by the program: the chosen day as an ISO-8601 date-time with its offset, from 2020-01-01 to
-- 2100-01-01; otherwise the payment-date error.
CREATE OR REPLACE FUNCTION sefta_private.correction_payment_date(p_text text) RETURNS timestamptz
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_date timestamptz;
BEGIN
  BEGIN
    IF btrim(coalesce(p_text, '')) !~ '^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,6})?)?(Z|[+-]\d{2}(:?\d{2})?)$' THEN
      RAISE EXCEPTION USING ERRCODE = '22007';
    END IF;
    v_date := btrim(p_text)::timestamptz;
  EXCEPTION WHEN OTHERS THEN
    v_date := NULL;
  END;
  IF v_date IS NULL OR v_date < '2020-01-01 00:00:00+00'::timestamptz - interval '1 day'
     OR v_date > '2100-01-01 00:00:00+00'::timestamptz + interval '1 day' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تاريخ التسديد غير صالح';
  END IF;
  RETURN v_date;
END
$$;

-- Money as the notices and messages print it: rounded to whole dinars (halves away from zero), grouped with ",".
CREATE OR REPLACE FUNCTION sefta_private.correction_money(p_amount double precision) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT to_char(round(coalesce(p_amount, 0)::numeric), 'FM999,999,999,999,999,990')
$$;

-- The sum of the refunds recorded against one payment.
CREATE OR REPLACE FUNCTION sefta_private.correction_refunded(p_payment_id text) RETURNS double precision
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(sum(sefta_private.tuition_number(r.data -> 'amount')), 0)
    FROM public.sefta_documents r
   WHERE r.collection_path = 'tuition_payment_refunds'
     AND r.data ->> 'paymentId' = p_payment_id
     AND coalesce(r.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
$$;

-- The paid total of a student from the stored records: the sum of the payments less the sum of every refund, not
-- below 0.
CREATE OR REPLACE FUNCTION sefta_private.correction_paid(p_student_id text) RETURNS double precision
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT greatest(0,
    coalesce((SELECT sum(sefta_private.tuition_number(p.data -> 'amount')) FROM public.sefta_documents p
               WHERE p.collection_path = 'tuition_payments' AND p.student_id = p_student_id
                 AND coalesce(p.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb), 0)
    - coalesce((SELECT sum(sefta_private.tuition_number(r.data -> 'amount')) FROM public.sefta_documents r
                 WHERE r.collection_path = 'tuition_payment_refunds' AND r.student_id = p_student_id
                   AND coalesce(r.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb), 0))
$$;

-- Rewrites a student's totals from the stored payments and refunds (the totals refresh): tuitionPaid, the discount
-- figures when a discount applies, tuitionRemaining and tuitionUpdatedAt; with p_last_payment also lastPaymentAt,
-- the latest date of the remaining payments, removed when none is left. Answers the new record.
CREATE OR REPLACE FUNCTION sefta_private.correction_refresh_student(p_student_id text, p_last_payment boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
  v_figures jsonb;
  v_paid double precision := sefta_private.correction_paid(p_student_id);
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_last timestamptz;
  v_patch jsonb;
BEGIN
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = p_student_id;
  v_figures := sefta_private.tuition_figures(v_data);
  v_patch := jsonb_build_object('tuitionPaid', v_paid,
                                'tuitionRemaining', greatest(0, (v_figures ->> 'net')::double precision - v_paid),
                                'tuitionUpdatedAt', v_now);
  IF coalesce(v_data -> 'tuitionDiscountEnabled' = 'true'::jsonb, false) THEN
    v_patch := v_patch || jsonb_build_object('tuitionDiscountBaseAmount', (v_figures ->> 'gross')::double precision,
                                             'tuitionDiscountAppliedAmount', (v_figures ->> 'discount')::double precision);
  END IF;
  IF p_last_payment THEN
    SELECT max(coalesce(sefta_private.correction_time(p.data -> 'paymentDate'), sefta_private.correction_time(p.data -> 'createdAt')))
      INTO v_last
      FROM public.sefta_documents p
     WHERE p.collection_path = 'tuition_payments' AND p.student_id = p_student_id
       AND coalesce(p.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
    IF v_last IS NOT NULL THEN
      v_patch := v_patch || jsonb_build_object('lastPaymentAt', sefta_private.iso_utc_text(v_last));
    END IF;
  END IF;
  UPDATE public.sefta_documents d
     SET data = CASE WHEN p_last_payment AND v_last IS NULL THEN (d.data - 'lastPaymentAt') || v_patch ELSE d.data || v_patch END,
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'students' AND d.document_id = p_student_id
  RETURNING d.data INTO v_data;
  RETURN v_data;
END
$$;

-- A new record id: the current microseconds, then a random part (several records may be written in one
-- microsecond by different callers).
CREATE OR REPLACE FUNCTION sefta_private.correction_new_id() RETURNS text
LANGUAGE sql VOLATILE SET search_path = '' AS $$
  SELECT floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint::text || '_' || substr(replace(gen_random_uuid()::text, '-', ''), 1, 12)
$$;

-- Locks what a payment correction changes and checks the caller: the payment (a not-found error when there is none),
-- the student's row first when the payment names a live student, then the payment row again. The school is the
-- student's, else the payment's. A payment outside the caller's schools is not told apart from a missing one.
CREATE OR REPLACE FUNCTION sefta_private.correction_lock_payment(p_payment_id text, OUT o_payment jsonb, OUT o_student jsonb,
                                                                 OUT o_student_id text, OUT o_school_id text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدارة الدفعات متاحة للمدير أو المستثمر أو مدير النظام';
  END IF;
  SELECT p.data INTO o_payment FROM public.sefta_documents p
   WHERE p.collection_path = 'tuition_payments' AND p.document_id = coalesce(p_payment_id, '')
     AND coalesce(p.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF o_payment IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الدفعة غير موجودة';
  END IF;
  o_student_id := sefta_private.tuition_text(o_payment -> 'studentId');
  IF o_student_id <> '' THEN
    SELECT d.data INTO o_student FROM public.sefta_documents d
     WHERE d.collection_path = 'students' AND d.document_id = o_student_id
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     FOR UPDATE;
  END IF;
  SELECT p.data INTO o_payment FROM public.sefta_documents p
   WHERE p.collection_path = 'tuition_payments' AND p.document_id = p_payment_id
     AND coalesce(p.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF o_payment IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الدفعة غير موجودة';
  END IF;
  o_school_id := coalesce(nullif(sefta_private.tuition_text(o_student -> 'schoolId'), ''),
                          sefta_private.tuition_text(o_payment -> 'schoolId'));
  IF NOT sefta_private.caller_corrects_payments_of(o_school_id) THEN
    IF sefta_private.caller_reads_tuition_of(o_school_id) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدارة الدفعات متاحة للمدير أو المستثمر أو مدير النظام';
    END IF;
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الدفعة غير موجودة';
  END IF;
END
$$;

-- The fields a deletion or refund record copies from the student, else the payment.
CREATE OR REPLACE FUNCTION sefta_private.correction_record_base(p_payment jsonb, p_student jsonb, p_student_id text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT jsonb_build_object(
    'studentId', p_student_id,
    'studentName', coalesce(nullif(sefta_private.tuition_text(p_student -> 'fullName'), ''),
                            nullif(sefta_private.tuition_text(p_student -> 'name'), ''),
                            nullif(sefta_private.tuition_text(p_payment -> 'studentName'), ''), 'طالب'),
    'schoolId', coalesce(nullif(sefta_private.tuition_text(p_student -> 'schoolId'), ''), sefta_private.tuition_text(p_payment -> 'schoolId')),
    'schoolName', coalesce(nullif(sefta_private.tuition_text(p_student -> 'schoolName'), ''), sefta_private.tuition_text(p_payment -> 'schoolName')),
    'gradeName', coalesce(nullif(sefta_private.tuition_text(p_student -> 'gradeName'), ''), sefta_private.tuition_text(p_student -> 'grade')),
    'sectionId', sefta_private.tuition_text(p_student -> 'sectionId'),
    'sectionName', sefta_private.tuition_text(p_student -> 'sectionName'))
$$;

-- Adds one document; a failure is raised to the caller's guard.
CREATE OR REPLACE FUNCTION sefta_private.correction_add(p_collection text, p_id text, p_data jsonb) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES (p_collection || '/' || p_id, p_collection, p_id, p_data, clock_timestamp());
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Notices to the school's monitors and founders

-- The recipients of a payment notice, each once, in order: the active monitors bound to the owner (when there is
-- one), then the active founders whose schools (schoolIds, schoolId) name the school. A recipient's id is its uid
-- field, else its users document id.
CREATE OR REPLACE FUNCTION sefta_private.correction_notice_recipients(p_owner text, p_school_id text) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_ids text[];
BEGIN
  SELECT coalesce(array_agg(x.id ORDER BY x.pos), '{}') INTO v_ids
    FROM (SELECT u.id, min(u.pos) AS pos FROM (
            SELECT coalesce(nullif(sefta_private.tuition_text(d.data -> 'uid'), ''), d.document_id) AS id,
                   1000000000::bigint + row_number() OVER (ORDER BY d.created_at, d.document_id) AS pos
              FROM public.sefta_documents d
             WHERE d.collection_path = 'users' AND coalesce(p_owner, '') <> ''
               AND sefta_private.tuition_text(d.data -> 'monitorInvestorId') = p_owner
               AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
               AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
            UNION ALL
            SELECT coalesce(nullif(sefta_private.tuition_text(d.data -> 'uid'), ''), d.document_id),
                   2000000000::bigint + row_number() OVER (ORDER BY d.created_at, d.document_id)
              FROM public.sefta_documents d
             WHERE d.collection_path = 'users' AND coalesce(p_school_id, '') <> ''
               AND (d.data -> 'isFounder' = 'true'::jsonb OR d.data ->> 'appRole' = 'founder'
                    OR d.data ->> 'accountType' = 'founder' OR d.data ->> 'role' = 'founder')
               AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
               AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
               AND (sefta_private.tuition_text(d.data -> 'schoolId') = p_school_id
                    OR (jsonb_typeof(d.data -> 'schoolIds') = 'array'
                        AND EXISTS (SELECT 1 FROM jsonb_array_elements(d.data -> 'schoolIds') s(value)
                                     WHERE sefta_private.tuition_text(s.value) = p_school_id)))
          ) u WHERE coalesce(u.id, '') <> '' GROUP BY u.id) x;
  RETURN v_ids;
END
$$;

-- Tells the recipients of one deleted or refunded payment (p_kind 'deletion' or 'refund'): one notifications
-- document and one push each. Each recipient is served in its own sub-transaction: a failure skips that recipient
-- (one warning line) and never undoes the change. Answers how many recipients got their notice.
CREATE OR REPLACE FUNCTION sefta_private.correction_notify(p_kind text, p_owner text, p_school_id text, p_school_name text,
                                                           p_student_id text, p_student_name text, p_amount double precision)
RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_deletion boolean := p_kind = 'deletion';
  v_place text := coalesce(nullif(p_school_name, ''), 'المدرسة');
  v_type text := CASE WHEN v_deletion THEN 'tuitionPaymentDeleted' ELSE 'tuitionPaymentRefunded' END;
  v_title text := CASE WHEN v_deletion THEN 'حذف دفعة طالب' ELSE 'استرجاع مبلغ طالب' END;
  v_message text;
  v_base text;
  v_recipient text;
  v_event text;
  v_now timestamptz := clock_timestamp();
  v_push jsonb;
  v_outbox uuid;
  v_served integer := 0;
BEGIN
  v_message := CASE WHEN v_deletion
                    THEN 'تم حذف دفعة بقيمة ' || sefta_private.correction_money(p_amount) || ' دينار للطالب ' || p_student_name
                         || ' في ' || v_place || '.'
                    ELSE 'تم استرجاع ' || sefta_private.correction_money(p_amount) || ' دينار للطالب ' || p_student_name
                         || ' في ' || v_place || '.' END;
  v_base := CASE WHEN v_deletion THEN 'tuitionDelete_' ELSE 'tuitionRefund_' END
            || floor(extract(epoch FROM v_now) * 1000000)::bigint::text || '_' || p_student_id;
  FOREACH v_recipient IN ARRAY sefta_private.correction_notice_recipients(p_owner, p_school_id) LOOP
    v_event := v_base || '_' || v_recipient;
    BEGIN
      PERFORM sefta_private.correction_add('notifications', replace(gen_random_uuid()::text, '-', ''), jsonb_build_object(
        'userUid', v_recipient, 'monitorUid', v_recipient, 'studentId', p_student_id, 'studentName', p_student_name,
        'schoolId', p_school_id, 'schoolName', p_school_name, 'amount', p_amount, 'title', v_title, 'message', v_message,
        'type', v_type, 'eventId', v_event, 'isRead', false, 'createdAt', sefta_private.iso_utc_text(v_now)));
      v_push := jsonb_build_object('type', v_type, 'eventId', v_event, 'studentId', p_student_id, 'schoolId', p_school_id);
      IF NOT v_deletion THEN
        v_push := v_push || jsonb_build_object('amount', p_amount);
      END IF;
      -- The push goes out only to an existing sign-in account, as send-notification would address it.
      IF v_recipient ~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
         AND EXISTS (SELECT 1 FROM auth.users u WHERE u.id = v_recipient::uuid AND u.deleted_at IS NULL) THEN
        INSERT INTO sefta_private.push_outbox (sender, broadcast, recipients, title, message, data, created_at)
        VALUES (auth.uid(), false, ARRAY[lower(v_recipient)], v_title, v_message, v_push, v_now)
        RETURNING id INTO v_outbox;
        PERFORM sefta_private.correction_add('push_deliveries', gen_random_uuid()::text, jsonb_build_object(
          'recipientUid', lower(v_recipient), 'title', v_title, 'message', v_message, 'data', v_push,
          'createdAt', sefta_private.iso_utc_text(v_now), 'outboxId', v_outbox::text));
      END IF;
      v_served := v_served + 1;
    EXCEPTION WHEN OTHERS THEN
      RAISE WARNING 'Payment notice error [%]: %', v_recipient, SQLERRM;
    END;
  END LOOP;
  RETURN v_served;
END
$$;

-- The notices of one event, never failing the change that called them.
CREATE OR REPLACE FUNCTION sefta_private.correction_notify_safely(p_kind text, p_owner text, p_school_id text, p_school_name text,
                                                                  p_student_id text, p_student_name text, p_amount double precision)
RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN sefta_private.correction_notify(p_kind, p_owner, p_school_id, p_school_name, p_student_id, p_student_name, p_amount);
EXCEPTION WHEN OTHERS THEN
  RAISE WARNING 'Payment notice error: %', SQLERRM;
  RETURN 0;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures: payments

-- Edits a payment: the method and its split (p_method "cash": the cash amount and no card part; "card": the card
-- amount and no cash part; "mixed": both parts, either may be 0), the amount being their sum, and the payment date
-- (as for a new payment). The split is stored with the amount, so the day register counts the new figures. Refused
-- below what was refunded from the payment, and when the student's paid total would pass the net fee and rises with
-- this edit (a paid total already above the net fee after a later discount does not block a reduction). Writes an
-- edit record (old and new values, who, when) and the student's totals. Answers {paymentId, amount, paid,
-- remaining}.
CREATE OR REPLACE FUNCTION public.sefta_edit_tuition_payment_v1(p_payment_id text, p_method text, p_cash_amount double precision,
                                                                p_card_amount double precision, p_payment_date text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_lock record;
  v_payment jsonb;
  v_method text := coalesce(p_method, '');
  v_cash double precision := coalesce(p_cash_amount, 0);
  v_card double precision := coalesce(p_card_amount, 0);
  v_total double precision;
  v_date timestamptz;
  v_refunded double precision;
  v_before double precision;
  v_after double precision;
  v_net double precision;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_actor jsonb := sefta_private.correction_actor();
  v_student jsonb;
BEGIN
  SELECT * INTO v_lock FROM sefta_private.correction_lock_payment(p_payment_id);
  v_payment := v_lock.o_payment;
  IF v_method NOT IN ('cash', 'card', 'mixed') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر نوع التسديد';
  END IF;
  IF NOT sefta_private.tuition_whole_amount(v_cash) OR NOT sefta_private.tuition_whole_amount(v_card)
     OR (v_method = 'cash' AND v_card <> 0) OR (v_method = 'card' AND v_cash <> 0) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'أدخل مبلغاً صحيحاً للدفعة';
  END IF;
  v_total := v_cash + v_card;
  IF v_total <= 0 OR v_total > 9007199254740991 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'أدخل مبلغاً صحيحاً للدفعة';
  END IF;
  v_date := sefta_private.correction_payment_date(p_payment_date);

  v_refunded := sefta_private.correction_refunded(p_payment_id);
  IF v_total < v_refunded THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قيمة الدفعة بعد التعديل لا يمكن أن تكون أقل من المبلغ المسترجع منها';
  END IF;
  IF v_lock.o_student IS NOT NULL THEN
    v_before := sefta_private.correction_paid(v_lock.o_student_id);
    v_after := greatest(0, v_before + v_total - sefta_private.tuition_number(v_payment -> 'amount'));
    v_net := (sefta_private.tuition_figures(v_lock.o_student) ->> 'net')::double precision;
    IF v_after > v_net AND v_after > v_before THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'مجموع الدفعات لا يمكن أن يتجاوز قيمة القسط بعد الخصم';
    END IF;
  END IF;

  PERFORM sefta_private.correction_add('tuition_payment_edits', sefta_private.correction_new_id(),
    sefta_private.correction_record_base(v_payment, v_lock.o_student, v_lock.o_student_id) || jsonb_build_object(
      'paymentId', p_payment_id,
      'receiptNumber', sefta_private.tuition_text(v_payment -> 'receiptNumber'),
      'oldAmount', sefta_private.tuition_number(v_payment -> 'amount'),
      'newAmount', v_total,
      'oldPaymentDate', coalesce(v_payment -> 'paymentDate', 'null'::jsonb),
      'newPaymentDate', sefta_private.iso_utc_text(v_date),
      'oldPaymentMethod', sefta_private.tuition_text(v_payment -> 'paymentMethod'),
      'newPaymentMethod', v_method,
      'oldCashAmount', coalesce(v_payment -> 'cashAmount', 'null'::jsonb),
      'newCashAmount', v_cash,
      'oldCardAmount', coalesce(v_payment -> 'cardAmount', 'null'::jsonb),
      'newCardAmount', v_card,
      'editedByUid', v_actor ->> 'uid',
      'editedByName', v_actor ->> 'name',
      'editedByRole', v_actor ->> 'role',
      'editedAt', v_now));

  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('amount', v_total, 'paymentDate', sefta_private.iso_utc_text(v_date),
                                             'paymentMethod', v_method, 'cashAmount', v_cash, 'cardAmount', v_card,
                                             'updatedAt', v_now, 'updatedByUid', v_actor ->> 'uid'),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'tuition_payments' AND d.document_id = p_payment_id;

  IF v_lock.o_student IS NOT NULL THEN
    v_student := sefta_private.correction_refresh_student(v_lock.o_student_id, true);
  END IF;
  RETURN jsonb_build_object('paymentId', p_payment_id, 'amount', v_total)
         || CASE WHEN v_student IS NULL THEN '{}'::jsonb ELSE sefta_private.tuition_figures(v_student) END;
END
$$;

-- Deletes a payment that has no refund. In the same transaction: the deletion record (the payment's receipt number,
-- method, split, dates and who deleted it), the student's totals (lastPaymentAt the latest remaining payment, none
-- when none is left) and then the notices. The receipt number stays registered, so it is never issued again.
-- Answers {deletionId, paid, remaining, notified}.
CREATE OR REPLACE FUNCTION public.sefta_delete_tuition_payment_v1(p_payment_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_lock record;
  v_payment jsonb;
  v_base jsonb;
  v_actor jsonb := sefta_private.correction_actor();
  v_owner text;
  v_id text := sefta_private.correction_new_id();
  v_student jsonb;
  v_notified integer;
BEGIN
  SELECT * INTO v_lock FROM sefta_private.correction_lock_payment(p_payment_id);
  v_payment := v_lock.o_payment;
  IF sefta_private.correction_refunded(p_payment_id) > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023',
      MESSAGE = 'لا يمكن حذف دفعة مسجل عليها استرجاع. سجل الاسترجاع يجب أن يبقى مرتبطاً بالدفعة الأصلية.';
  END IF;
  v_base := sefta_private.correction_record_base(v_payment, v_lock.o_student, v_lock.o_student_id);
  v_owner := sefta_private.correction_school_owner(v_base ->> 'schoolId');

  PERFORM sefta_private.correction_add('tuition_payment_deletions', v_id, v_base || jsonb_build_object(
    'paymentId', p_payment_id,
    'amount', sefta_private.tuition_number(v_payment -> 'amount'),
    'description', coalesce(nullif(sefta_private.tuition_text(v_payment -> 'description'), ''), sefta_private.tuition_text(v_payment -> 'note')),
    'originalPaymentDate', coalesce(v_payment -> 'paymentDate', 'null'::jsonb),
    'receiptNumber', sefta_private.tuition_text(v_payment -> 'receiptNumber'),
    'paymentMethod', sefta_private.tuition_text(v_payment -> 'paymentMethod'),
    'cashAmount', coalesce(v_payment -> 'cashAmount', 'null'::jsonb),
    'cardAmount', coalesce(v_payment -> 'cardAmount', 'null'::jsonb),
    'paymentCreatedAt', coalesce(v_payment -> 'createdAt', 'null'::jsonb),
    'deletedByUid', v_actor ->> 'uid',
    'deletedByName', v_actor ->> 'name',
    'deletedByRole', v_actor ->> 'role',
    'accountantId', coalesce(nullif(sefta_private.tuition_text(v_payment -> 'accountantId'), ''), v_actor ->> 'uid'),
    'accountantName', coalesce(nullif(sefta_private.tuition_text(v_payment -> 'accountantName'), ''), v_actor ->> 'name'),
    'investorId', v_owner,
    'deletedAt', sefta_private.iso_utc_text(clock_timestamp())));

  DELETE FROM public.sefta_documents d WHERE d.collection_path = 'tuition_payments' AND d.document_id = p_payment_id;

  IF v_lock.o_student IS NOT NULL THEN
    v_student := sefta_private.correction_refresh_student(v_lock.o_student_id, true);
  END IF;
  v_notified := sefta_private.correction_notify_safely('deletion', v_owner, v_base ->> 'schoolId', v_base ->> 'schoolName',
                                                       v_lock.o_student_id, v_base ->> 'studentName',
                                                       sefta_private.tuition_number(v_payment -> 'amount'));
  RETURN jsonb_build_object('deletionId', v_id, 'notified', v_notified)
         || CASE WHEN v_student IS NULL THEN '{}'::jsonb ELSE sefta_private.tuition_figures(v_student) END;
END
$$;

-- Gives back p_amount (whole dinars, above 0, at most what is still refundable) of a payment; what remains of the
-- refundable amount is kept by the school (benefitAmount). Writes the refund record and the student's totals
-- together, then the notices. Answers {refundId, amount, benefit, paid, remaining, notified}.
CREATE OR REPLACE FUNCTION public.sefta_refund_tuition_payment_v1(p_payment_id text, p_amount double precision, p_reason text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_lock record;
  v_payment jsonb;
  v_amount double precision;
  v_available double precision;
  v_x double precision := p_amount;
  v_benefit double precision;
  v_reason text := btrim(coalesce(p_reason, ''));
  v_base jsonb;
  v_actor jsonb := sefta_private.correction_actor();
  v_owner text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_id bigint := floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint;
  v_student jsonb;
  v_notified integer;
BEGIN
  SELECT * INTO v_lock FROM sefta_private.correction_lock_payment(p_payment_id);
  v_payment := v_lock.o_payment;
  v_amount := sefta_private.tuition_number(v_payment -> 'amount');
  IF v_amount <= 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قيمة الدفعة غير صالحة للاسترجاع';
  END IF;
  IF v_lock.o_student_id = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تعذر تحديد الطالب المرتبط بالدفعة';
  END IF;
  IF v_lock.o_student IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'تعذر العثور على بيانات الطالب';
  END IF;
  v_available := greatest(0, v_amount - sefta_private.correction_refunded(p_payment_id));
  IF v_available <= 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تم استرجاع كامل قيمة هذه الدفعة سابقاً';
  END IF;
  IF NOT sefta_private.tuition_whole_amount(v_x) OR v_x <= 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'مبلغ الاسترجاع غير صالح';
  END IF;
  IF v_x > v_available THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'مبلغ الاسترجاع أكبر من المبلغ المتاح حالياً';
  END IF;
  IF length(v_reason) > 500 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'سبب الاسترجاع أطول من 500 حرف';
  END IF;
  v_benefit := greatest(0, v_available - v_x);
  v_base := sefta_private.correction_record_base(v_payment, v_lock.o_student, v_lock.o_student_id);
  v_owner := sefta_private.correction_school_owner(v_base ->> 'schoolId');

  WHILE EXISTS (SELECT 1 FROM public.sefta_documents d WHERE d.path = 'tuition_payment_refunds/' || v_id::text) LOOP
    v_id := v_id + 1;
  END LOOP;
  PERFORM sefta_private.correction_add('tuition_payment_refunds', v_id::text, v_base || jsonb_build_object(
    'paymentId', p_payment_id,
    'amount', v_x,
    'benefitAmount', v_benefit,
    'originalBenefitAmount', v_benefit,
    'benefitCleared', v_benefit = 0,
    'reason', v_reason,
    'receiptNumber', coalesce(nullif(sefta_private.tuition_text(v_payment -> 'receiptNumber'), ''), p_payment_id),
    'originalPaymentAmount', v_amount,
    'originalPaymentDate', coalesce(v_payment -> 'paymentDate', 'null'::jsonb),
    'accountantId', sefta_private.tuition_text(v_payment -> 'accountantId'),
    'accountantName', sefta_private.tuition_text(v_payment -> 'accountantName'),
    'refundedByUid', v_actor ->> 'uid',
    'refundedByName', v_actor ->> 'name',
    'refundedByRole', v_actor ->> 'role',
    'investorId', v_owner,
    'refundedAt', v_now,
    'createdAt', v_now));

  v_student := sefta_private.correction_refresh_student(v_lock.o_student_id, false);
  v_notified := sefta_private.correction_notify_safely('refund', v_owner, v_base ->> 'schoolId', v_base ->> 'schoolName',
                                                       v_lock.o_student_id, v_base ->> 'studentName', v_x);
  RETURN jsonb_build_object('refundId', v_id::text, 'amount', v_x, 'benefit', v_benefit, 'notified', v_notified)
         || sefta_private.tuition_figures(v_student);
END
$$;

-- Clears a refund's kept amount: it is added to the refunded amount and the student's paid total falls by it. Done
-- once: a refund already cleared (or with nothing kept) is left as it is and answered with cleared false, however
-- often it is asked. For the administrator and the school's accounts department. Answers {cleared, benefit,
-- withoutStudent, paid, remaining}.
CREATE OR REPLACE FUNCTION public.sefta_clear_refund_benefit_v1(p_refund_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_refund jsonb;
  v_school text;
  v_student_id text;
  v_student jsonb;
  v_benefit double precision;
  v_actor jsonb := sefta_private.correction_actor();
  v_without boolean;
BEGIN
  IF NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'حذف مبلغ المستفاد متاح لمدير النظام أو المستثمر';
  END IF;
  SELECT r.data INTO v_refund FROM public.sefta_documents r
   WHERE r.collection_path = 'tuition_payment_refunds' AND r.document_id = btrim(coalesce(p_refund_id, ''))
     AND coalesce(r.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_refund IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'تعذر تحديد عملية الاسترجاع';
  END IF;
  v_school := sefta_private.tuition_text(v_refund -> 'schoolId');
  IF NOT sefta_private.caller_manages_tuition_of(v_school) THEN
    IF sefta_private.caller_reads_tuition_of(v_school) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'حذف مبلغ المستفاد متاح لمدير النظام أو المستثمر';
    END IF;
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'تعذر تحديد عملية الاسترجاع';
  END IF;
  v_student_id := sefta_private.tuition_text(v_refund -> 'studentId');
  IF v_student_id <> '' THEN
    SELECT d.data INTO v_student FROM public.sefta_documents d
     WHERE d.collection_path = 'students' AND d.document_id = v_student_id
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     FOR UPDATE;
  END IF;
  SELECT r.data INTO v_refund FROM public.sefta_documents r
   WHERE r.collection_path = 'tuition_payment_refunds' AND r.document_id = btrim(p_refund_id)
   FOR UPDATE;
  v_benefit := sefta_private.tuition_number(v_refund -> 'benefitAmount');
  IF coalesce(v_refund -> 'benefitCleared' = 'true'::jsonb, false) OR v_benefit <= 0 THEN
    RETURN jsonb_build_object('cleared', false, 'benefit', 0);
  END IF;
  v_without := v_student IS NULL;
  UPDATE public.sefta_documents r
     SET data = r.data || jsonb_build_object(
           'amount', sefta_private.tuition_number(r.data -> 'amount') + v_benefit,
           'benefitAmount', 0,
           'benefitCleared', true,
           'benefitClearedAt', sefta_private.iso_utc_text(clock_timestamp()),
           'benefitClearedByUid', v_actor ->> 'uid',
           'benefitClearedByName', v_actor ->> 'name',
           'benefitClearedWithoutStudent', v_without),
         updated_at = clock_timestamp()
   WHERE r.collection_path = 'tuition_payment_refunds' AND r.document_id = btrim(p_refund_id);
  IF NOT v_without THEN
    v_student := sefta_private.correction_refresh_student(v_student_id, false);
  END IF;
  RETURN jsonb_build_object('cleared', true, 'benefit', v_benefit, 'withoutStudent', v_without)
         || CASE WHEN v_without THEN '{}'::jsonb ELSE sefta_private.tuition_figures(v_student) END;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures: pending students and deleted students

-- What a pending student has paid and not had settled: the payments less, per refund, its amount and (while not
-- cleared) its kept amount; not below 0. Answers {paid, settled, unsettled, refunds}.
CREATE OR REPLACE FUNCTION sefta_private.pending_student_money(p_student_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT jsonb_build_object('paid', p.paid, 'settled', r.settled, 'unsettled', greatest(0, p.paid - r.settled), 'refunds', r.n)
    FROM (SELECT coalesce(sum(sefta_private.tuition_number(d.data -> 'amount')), 0) AS paid
            FROM public.sefta_documents d
           WHERE d.collection_path = 'tuition_payments' AND d.student_id = p_student_id
             AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) p,
         (SELECT coalesce(sum(sefta_private.tuition_number(d.data -> 'amount')
                              + CASE WHEN d.data -> 'benefitCleared' = 'true'::jsonb THEN 0
                                     ELSE sefta_private.tuition_number(d.data -> 'benefitAmount') END), 0) AS settled,
                 count(*) AS n
            FROM public.sefta_documents d
           WHERE d.collection_path = 'tuition_payment_refunds' AND d.student_id = p_student_id
             AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) r
$$;

-- Deletes a student the accounts department took in and the manager has not approved, when nothing he paid is left
-- unsettled (up to 0.01 counts as settled). His app accounts are unlinked and the record is removed in the same
-- transaction; his payment and refund records stay. Answers {deleted, unlinked}.
CREATE OR REPLACE FUNCTION public.sefta_tuition_delete_pending_student_v1(p_student_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb := sefta_private.tuition_lock_student(p_student_id);
  v_status text := sefta_private.tuition_text(v_data -> 'registrationStatus');
  v_money jsonb;
  v_name text := coalesce(nullif(sefta_private.tuition_text(v_data -> 'fullName'), ''),
                          nullif(sefta_private.tuition_text(v_data -> 'name'), ''), 'الطالب');
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_unlinked integer;
BEGIN
  IF NOT (v_status IN ('pending_manager', 'returned_to_accounts') OR v_data -> 'pendingManagerAssignment' = 'true'::jsonb)
     OR v_status = 'active'
     OR sefta_private.tuition_text(v_data -> 'managerApprovalStatus') = 'approved'
     OR sefta_private.tuition_text(v_data -> 'sectionId') <> '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا يمكن حذف الطالب من الحسابات بعد اعتماد المدير وإضافته إلى شعبة';
  END IF;
  v_money := sefta_private.pending_student_money(p_student_id);
  IF (v_money ->> 'unsettled')::double precision > 0.01 THEN
    RAISE EXCEPTION USING ERRCODE = '22023',
      MESSAGE = 'لا يمكن حذف ' || v_name || ' لأن لديه مبلغاً مدفوعاً فعلياً قدره '
                || sefta_private.correction_money((v_money ->> 'unsettled')::double precision)
                || ' د.ع. يجب تسوية المبلغ أولاً باسترجاعه أو تسجيل المستفاد من الاسترجاع.';
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('isActive', false, 'pendingStudentDeleted', true, 'studentId', '', 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'users' AND d.student_id = p_student_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  GET DIAGNOSTICS v_unlinked = ROW_COUNT;
  DELETE FROM public.sefta_documents d WHERE d.collection_path = 'students' AND d.document_id = p_student_id;
  RETURN jsonb_build_object('deleted', true, 'unlinked', v_unlinked);
END
$$;

-- Brings a student the school deleted (isDeleted) back into the grade and section he had, with his data: the
-- placement the deletion saved (deletedPrevious…), else the one still on the record, each written only when not
-- empty; his app accounts are activated again. A student who is not deleted is left as he is ({restored: false}).
CREATE OR REPLACE FUNCTION public.sefta_tuition_restore_student_v1(p_student_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb := sefta_private.tuition_lock_student(p_student_id);
  v_grade_id text;
  v_grade_name text;
  v_section_id text;
  v_section_name text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_patch jsonb;
  v_user_patch jsonb;
  v_users integer;
BEGIN
  IF NOT coalesce(v_data -> 'isDeleted' = 'true'::jsonb, false) THEN
    RETURN jsonb_build_object('restored', false);
  END IF;
  v_grade_id := sefta_private.tuition_text(CASE WHEN v_data ? 'deletedPreviousGradeId' THEN v_data -> 'deletedPreviousGradeId' ELSE v_data -> 'gradeId' END);
  v_grade_name := sefta_private.tuition_text(CASE WHEN v_data ? 'deletedPreviousGradeName' THEN v_data -> 'deletedPreviousGradeName' ELSE v_data -> 'gradeName' END);
  v_section_id := sefta_private.tuition_text(CASE WHEN v_data ? 'deletedPreviousSectionId' THEN v_data -> 'deletedPreviousSectionId' ELSE v_data -> 'sectionId' END);
  v_section_name := sefta_private.tuition_text(CASE WHEN v_data ? 'deletedPreviousSectionName' THEN v_data -> 'deletedPreviousSectionName' ELSE v_data -> 'sectionName' END);
  IF v_grade_id = '' AND v_grade_name = '' AND v_section_id = '' AND v_section_name = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا توجد معلومات صف سابقة محفوظة لهذا الطالب';
  END IF;
  v_patch := jsonb_build_object('isDeleted', false, 'isActive', true, 'restoredAt', v_now, 'restoredByRole', 'accounts',
                                'updatedAt', v_now);
  IF v_grade_id <> '' THEN v_patch := v_patch || jsonb_build_object('gradeId', v_grade_id); END IF;
  IF v_grade_name <> '' THEN v_patch := v_patch || jsonb_build_object('gradeName', v_grade_name); END IF;
  IF v_section_id <> '' THEN v_patch := v_patch || jsonb_build_object('sectionId', v_section_id); END IF;
  IF v_section_name <> '' THEN v_patch := v_patch || jsonb_build_object('sectionName', v_section_name); END IF;
  PERFORM sefta_private.tuition_write_student(p_student_id, v_patch);
  v_user_patch := jsonb_build_object('isActive', true, 'studentSoftDeleted', false, 'updatedAt', v_now);
  IF v_section_id <> '' THEN v_user_patch := v_user_patch || jsonb_build_object('sectionId', v_section_id); END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || v_user_patch, updated_at = clock_timestamp()
   WHERE d.collection_path = 'users' AND d.student_id = p_student_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  GET DIAGNOSTICS v_users = ROW_COUNT;
  RETURN jsonb_build_object('restored', true, 'gradeName', v_grade_name, 'sectionName', v_section_name, 'accounts', v_users);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Nobody writes the correction records directly: only the procedures above (definer's rights) do.

DROP TRIGGER IF EXISTS sefta_documents_tuition_corrections_insert ON public.sefta_documents;
CREATE TRIGGER sefta_documents_tuition_corrections_insert BEFORE INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path IN ('tuition_payment_deletions', 'tuition_payment_refunds', 'tuition_payment_edits'))
  EXECUTE FUNCTION sefta_private.refuse_direct_writes('تُسجَّل تصحيحات الدفعات من سجل دفعات الطالب فقط');
DROP TRIGGER IF EXISTS sefta_documents_tuition_corrections_change ON public.sefta_documents;
CREATE TRIGGER sefta_documents_tuition_corrections_change BEFORE UPDATE OR DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path IN ('tuition_payment_deletions', 'tuition_payment_refunds', 'tuition_payment_edits'))
  EXECUTE FUNCTION sefta_private.refuse_direct_writes('تُسجَّل تصحيحات الدفعات من سجل دفعات الطالب فقط');

DROP FUNCTION IF EXISTS sefta_private.guard_tuition_correction_records();

-- ---------------------------------------------------------------------------------------------
-- Grants

REVOKE EXECUTE ON FUNCTION sefta_private.caller_corrects_payments_of(text), sefta_private.correction_actor(),
  sefta_private.correction_school_owner(text), sefta_private.correction_time(jsonb), sefta_private.correction_payment_date(text),
  sefta_private.correction_money(double precision), sefta_private.correction_refunded(text), sefta_private.correction_paid(text),
  sefta_private.correction_refresh_student(text, boolean), sefta_private.correction_new_id(),
  sefta_private.correction_lock_payment(text), sefta_private.correction_record_base(jsonb, jsonb, text),
  sefta_private.correction_add(text, text, jsonb), sefta_private.correction_notice_recipients(text, text),
  sefta_private.correction_notify(text, text, text, text, text, text, double precision),
  sefta_private.correction_notify_safely(text, text, text, text, text, text, double precision),
  sefta_private.pending_student_money(text)
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_edit_tuition_payment_v1(text, text, double precision, double precision, text),
  public.sefta_delete_tuition_payment_v1(text), public.sefta_refund_tuition_payment_v1(text, double precision, text),
  public.sefta_clear_refund_benefit_v1(text), public.sefta_tuition_delete_pending_student_v1(text),
  public.sefta_tuition_restore_student_v1(text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_edit_tuition_payment_v1(text, text, double precision, double precision, text),
  public.sefta_delete_tuition_payment_v1(text), public.sefta_refund_tuition_payment_v1(text, double precision, text),
  public.sefta_clear_refund_benefit_v1(text), public.sefta_tuition_delete_pending_student_v1(text),
  public.sefta_tuition_restore_student_v1(text)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_tuition_corrections_read ON public.sefta_documents;
CREATE POLICY sefta_tuition_corrections_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('tuition_payment_deletions', 'tuition_payment_refunds', 'tuition_payment_edits')
         AND (data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_staff_school_ids())::text[])
              OR (collection_path <> 'tuition_payment_edits'
                  AND data ->> 'studentId' = (SELECT sefta_private.caller_student_role_id()))));
