-- The accounts department's days: payment reminders to students, the students' own view of their due dates, the
-- day register's hand-over of a school's open amount to the institution (collection
-- ostrel_accountant_daily_closings), and who reads the records the day register and the daily summary count.
--
-- Days are local calendar days of the caller's time zone (an IANA name the client sends, checked against the
-- server's zone list): a payment, refund or hand-over at 01:30 local time counts on that local day, whatever its
-- UTC date.
--
-- Reminders:  sefta_send_payment_reminder_v1 writes the reminder notice for the student (the administrator and
--             the school's own non-founder accounts department only, on the stored figures: nothing for a student
--             who owes nothing) and answers the student's own app account as the only push recipient.
-- Hand-over:  sefta_hand_over_day_v1, one transaction under a lock per school and day: the open amount is worked
--             out again on the stored records and must equal the amount the user confirmed, so a second press or
--             a second user for the same amount finds nothing open and is refused. Closings are written by no API
--             caller directly.
-- Reading:    closings, payment deletions and refunds by the school's accounts department (founders included),
--             monitors and managers of their own schools; a student reads their own payment deletions and, through
--             sefta_student_due_dates_v1, only the due dates of their own school.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The time zone name when the server knows it, else null.
CREATE OR REPLACE FUNCTION sefta_private.tuition_zone(p_time_zone text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_name text := btrim(coalesce(p_time_zone, ''));
BEGIN
  IF v_name = '' OR length(v_name) > 64 THEN
    RETURN NULL;
  END IF;
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_timezone_names z WHERE z.name = v_name) THEN
    RETURN v_name;
  END IF;
  RETURN NULL;
END
$$;

-- A "yyyy-MM-dd" day key as a date, else null.
CREATE OR REPLACE FUNCTION sefta_private.tuition_day_key(p_text text) RETURNS date
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF coalesce(p_text, '') !~ '^\d{4}-\d{2}-\d{2}$' THEN
    RETURN NULL;
  END IF;
  RETURN p_text::date;
EXCEPTION WHEN OTHERS THEN
  RETURN NULL;
END
$$;

-- A stored time as an instant, else null: an ISO-8601 date-time with its offset or "Z"; one without an offset, or
-- a bare date, as a local time of the zone; a number above 10^12 as milliseconds, above 10^9 as seconds since 1970.
CREATE OR REPLACE FUNCTION sefta_private.tuition_instant(p_value jsonb, p_zone text) RETURNS timestamptz
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
DECLARE
  v_text text;
  v_number double precision;
BEGIN
  IF p_value IS NULL THEN
    RETURN NULL;
  END IF;
  IF jsonb_typeof(p_value) = 'number' THEN
    v_number := trunc((p_value #>> '{}')::double precision);
    IF v_number > 1e12 THEN
      RETURN to_timestamp(v_number / 1000.0);
    ELSIF v_number > 1e9 THEN
      RETURN to_timestamp(v_number);
    END IF;
    RETURN NULL;
  END IF;
  IF jsonb_typeof(p_value) <> 'string' THEN
    RETURN NULL;
  END IF;
  v_text := btrim(p_value #>> '{}');
  IF v_text ~ '^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|z|[+-]\d{2}(:?\d{2})?)$' THEN
    RETURN v_text::timestamptz;
  ELSIF v_text ~ '^\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?)?$' THEN
    RETURN v_text::timestamp AT TIME ZONE p_zone;
  END IF;
  RETURN NULL;
EXCEPTION WHEN OTHERS THEN
  RETURN NULL;
END
$$;

-- The local day of a record's time (the first key that is present and not null), else null.
CREATE OR REPLACE FUNCTION sefta_private.tuition_local_day(p_data jsonb, p_key text, p_fallback text, p_zone text) RETURNS date
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT (sefta_private.tuition_instant(
            CASE WHEN p_data -> p_key IS NULL OR jsonb_typeof(p_data -> p_key) = 'null' THEN p_data -> p_fallback
                 ELSE p_data -> p_key END, p_zone) AT TIME ZONE p_zone)::date
$$;

-- The closing belongs to the school: by its schoolId when it names one; else by its accountantId or schoolName.
CREATE OR REPLACE FUNCTION sefta_private.tuition_closing_of_school(p_data jsonb, p_school_id text, p_school_name text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE
           WHEN coalesce(p_school_id, '') = '' THEN false
           WHEN sefta_private.tuition_text(p_data -> 'schoolId') <> '' THEN sefta_private.tuition_text(p_data -> 'schoolId') = p_school_id
           WHEN sefta_private.tuition_text(p_data -> 'accountantId') = p_school_id THEN true
           ELSE coalesce(p_school_name, '') <> '' AND sefta_private.tuition_text(p_data -> 'schoolName') = p_school_name
         END
$$;

-- A school's figures of one local day, as the day register shows them: {cash, card, received, refunded, benefit,
-- handedOver, open}. Cash and card: the split amounts when the payment has them, else the whole amount by its
-- method ("card", else cash). Open: received − refunded − handed over, 0 at least (the benefit is not subtracted).
CREATE OR REPLACE FUNCTION sefta_private.tuition_day_figures(p_school_id text, p_day date, p_zone text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_cash double precision := 0;
  v_card double precision := 0;
  v_refunded double precision := 0;
  v_benefit double precision := 0;
  v_handed double precision := 0;
  v_school_name text;
BEGIN
  SELECT sefta_private.tuition_text(s.data -> 'name') INTO v_school_name
    FROM public.sefta_documents s
   WHERE s.collection_path = 'schools' AND s.document_id = p_school_id;
  SELECT coalesce(sum(CASE WHEN p.data ? 'cashAmount' THEN sefta_private.tuition_number(p.data -> 'cashAmount')
                           WHEN coalesce(p.data ->> 'paymentMethod', 'cash') = 'card' THEN 0
                           ELSE sefta_private.tuition_number(p.data -> 'amount') END), 0),
         coalesce(sum(CASE WHEN p.data ? 'cardAmount' THEN sefta_private.tuition_number(p.data -> 'cardAmount')
                           WHEN coalesce(p.data ->> 'paymentMethod', 'cash') = 'card' THEN sefta_private.tuition_number(p.data -> 'amount')
                           ELSE 0 END), 0)
    INTO v_cash, v_card
    FROM public.sefta_documents p
   WHERE p.collection_path = 'tuition_payments'
     AND p.school_id = p_school_id
     AND coalesce(p.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND sefta_private.tuition_local_day(p.data, 'paymentDate', 'createdAt', p_zone) = p_day;
  SELECT coalesce(sum(sefta_private.tuition_number(r.data -> 'amount')), 0),
         coalesce(sum(CASE WHEN r.data -> 'benefitCleared' = 'true'::jsonb THEN 0
                           ELSE sefta_private.tuition_number(r.data -> 'benefitAmount') END), 0)
    INTO v_refunded, v_benefit
    FROM public.sefta_documents r
   WHERE r.collection_path = 'tuition_payment_refunds'
     AND r.school_id = p_school_id
     AND coalesce(r.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND sefta_private.tuition_local_day(r.data, 'refundedAt', 'createdAt', p_zone) = p_day;
  SELECT coalesce(sum(sefta_private.tuition_number(c.data -> 'deliveredAmount')), 0) INTO v_handed
    FROM public.sefta_documents c
   WHERE c.collection_path = 'ostrel_accountant_daily_closings'
     AND coalesce(c.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND c.data -> 'delivered' = 'true'::jsonb
     AND c.data ->> 'date' = to_char(p_day, 'YYYY-MM-DD')
     AND sefta_private.tuition_closing_of_school(c.data, p_school_id, v_school_name);
  RETURN jsonb_build_object('cash', v_cash, 'card', v_card, 'received', v_cash + v_card, 'refunded', v_refunded,
                            'benefit', v_benefit, 'handedOver', v_handed,
                            'open', greatest(0, v_cash + v_card - v_refunded - v_handed));
END
$$;

-- A new document id of a collection: the current microseconds, the next free one when taken.
CREATE OR REPLACE FUNCTION sefta_private.tuition_new_id(p_collection text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id bigint := (extract(epoch FROM clock_timestamp()) * 1000000)::bigint;
BEGIN
  WHILE EXISTS (SELECT 1 FROM public.sefta_documents d WHERE d.path = p_collection || '/' || v_id::text) LOOP
    v_id := v_id + 1;
  END LOOP;
  RETURN v_id::text;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures

-- A payment reminder for one student: p_due_day the last day for payment ("yyyy-MM-dd"), p_time_zone the caller's
-- zone (the stored dueDate is that day's local midnight). Answers {sent: false} when the stored figures owe nothing;
-- else {sent: true, notificationId, externalId (the student's own app account, "" when none), title, message,
-- eventId, studentId, schoolId}.
CREATE OR REPLACE FUNCTION public.sefta_send_payment_reminder_v1(p_student_id text, p_due_day text, p_time_zone text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student_id text := btrim(coalesce(p_student_id, ''));
  v_zone text := sefta_private.tuition_zone(p_time_zone);
  v_day date := sefta_private.tuition_day_key(btrim(coalesce(p_due_day, '')));
  v_data jsonb;
  v_school text;
  v_school_name text;
  v_figures jsonb;
  v_name text;
  v_external text := '';
  v_now timestamptz := clock_timestamp();
  v_event text;
  v_message text;
  v_title text := 'تذكير بتسديد القسط';
  v_id text := replace(gen_random_uuid()::text, '-', '');
  v_notice jsonb;
BEGIN
  IF v_student_id = '' THEN
    RETURN jsonb_build_object('sent', false);
  END IF;
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = v_student_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  v_school := sefta_private.tuition_text(v_data -> 'schoolId');
  IF v_data IS NULL OR NOT sefta_private.caller_manages_tuition_of(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إرسال التذكير متاح لمدير النظام أو الحسابات';
  END IF;
  IF v_zone IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المنطقة الزمنية للجهاز غير معروفة';
  END IF;
  IF v_day IS NULL OR v_day < DATE '2020-01-01' OR v_day > DATE '2100-12-31' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر آخر موعد صالح للتسديد';
  END IF;
  v_figures := sefta_private.tuition_figures(v_data);
  IF NOT ((v_figures ->> 'net')::double precision > 0
          AND (v_figures ->> 'paid')::double precision < (v_figures ->> 'net')::double precision) THEN
    RETURN jsonb_build_object('sent', false);
  END IF;

  v_name := coalesce(nullif(sefta_private.tuition_text(v_data -> 'fullName'), ''),
                     nullif(sefta_private.tuition_text(v_data -> 'name'), ''), 'الطالب');
  SELECT coalesce(nullif(sefta_private.tuition_text(s.data -> 'name'), ''), sefta_private.tuition_text(v_data -> 'schoolName'))
    INTO v_school_name
    FROM public.sefta_documents s WHERE s.collection_path = 'schools' AND s.document_id = v_school;
  v_school_name := coalesce(v_school_name, sefta_private.tuition_text(v_data -> 'schoolName'));
  -- The student's own app account: a live student profile linked to this record (profiles are users/<auth id>).
  SELECT u.document_id INTO v_external
    FROM public.sefta_documents u
    JOIN auth.users a ON a.id::text = u.document_id AND a.deleted_at IS NULL
   WHERE u.collection_path = 'users'
     AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND sefta_private.trim_ws(coalesce(u.data ->> 'role', '')) = 'student'
     AND u.data ->> 'studentId' = v_student_id
   ORDER BY u.document_id
   LIMIT 1;
  v_external := coalesce(v_external, '');

  v_event := 'sefta_payment_reminder_' || coalesce(p_student_id, '') || '_' || ((extract(epoch FROM v_now) * 1000000)::bigint)::text;
  v_message := 'عزيزي الطالب ' || v_name || '، مطلوب تسديد دفعة جديدة. يرجى التسديد في موعد أقصاه '
               || to_char(v_day, 'YYYY/MM/DD') || '. يمكنك مراجعة مواعيد التسديد من قسم المدفوعات.';
  v_notice := jsonb_build_object(
    'studentId', v_student_id,
    'schoolId', v_school,
    'schoolName', v_school_name,
    'title', v_title,
    'message', v_message,
    'type', 'seftaPaymentReminder',
    'eventId', v_event,
    'dueDate', sefta_private.iso_utc_text(v_day::timestamp AT TIME ZONE v_zone),
    'targetType', 'student',
    'senderRole', 'investor',
    'sentByName', 'الحسابات',
    'sentByUid', coalesce(auth.uid()::text, ''),
    'isRead', false,
    'createdAt', sefta_private.iso_utc_text(v_now));
  IF v_external <> '' THEN
    v_notice := v_notice || jsonb_build_object('userUid', v_external);
  END IF;
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
  VALUES ('notifications/' || v_id, 'notifications', v_id, v_notice);
  RETURN jsonb_build_object('sent', true, 'notificationId', v_id, 'externalId', v_external, 'title', v_title,
                            'message', v_message, 'eventId', v_event, 'studentId', v_student_id, 'schoolId', v_school);
END
$$;

-- The installment due dates of the signed-in student's own school, as stored (the client reads and sorts them);
-- an empty list for anybody else or when the school has none.
CREATE OR REPLACE FUNCTION public.sefta_student_due_dates_v1() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student_id text := sefta_private.caller_student_id();
  v_school text;
  v_dates jsonb;
BEGIN
  IF v_student_id IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_is_hidden_student() THEN
    RETURN '[]'::jsonb;
  END IF;
  SELECT sefta_private.tuition_text(d.data -> 'schoolId') INTO v_school FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = v_student_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF coalesce(v_school, '') = '' THEN
    RETURN '[]'::jsonb;
  END IF;
  SELECT s.data -> 'dates' INTO v_dates FROM public.sefta_documents s
   WHERE s.collection_path = 'ostrel_payment_schedules' AND s.document_id = v_school
     AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_dates IS NULL OR jsonb_typeof(v_dates) <> 'array' THEN
    RETURN '[]'::jsonb;
  END IF;
  RETURN v_dates;
END
$$;

-- Hands over the open amount of a school's local day (p_day "yyyy-MM-dd" in p_time_zone) to the institution.
-- p_amount: the open amount the user saw and confirmed; the server works it out again under a lock per school and
-- day and refuses when nothing is open or the amount changed meanwhile. p_confirmed_next_day: the hand-over of an
-- earlier day confirmed on a later one (the day must lie before today in the zone; the record says so). Answers
-- {closingId, deliveredAmount, date}.
CREATE OR REPLACE FUNCTION public.sefta_hand_over_day_v1(p_school_id text, p_day text, p_time_zone text, p_amount double precision,
                                                        p_investor_key text, p_confirmed_next_day boolean DEFAULT false)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := btrim(coalesce(p_school_id, ''));
  v_zone text := sefta_private.tuition_zone(p_time_zone);
  v_day date := sefta_private.tuition_day_key(btrim(coalesce(p_day, '')));
  v_figures jsonb;
  v_open double precision;
  v_school_name text;
  v_accountant text;
  v_key text := btrim(coalesce(p_investor_key, ''));
  v_id text;
  v_now timestamptz := clock_timestamp();
BEGIN
  IF NOT sefta_private.caller_manages_tuition_of(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تسليم الأموال للمؤسسة متاح لمدير النظام أو الحسابات';
  END IF;
  IF v_zone IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المنطقة الزمنية للجهاز غير معروفة';
  END IF;
  IF v_day IS NULL OR v_day < DATE '2020-01-01' OR v_day > DATE '2100-12-31' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'يوم التسليم غير صالح';
  END IF;
  IF coalesce(p_confirmed_next_day, false) AND v_day >= (clock_timestamp() AT TIME ZONE v_zone)::date THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'يوم التسليم غير صالح';
  END IF;
  IF p_amount IS NULL OR p_amount = 'NaN'::double precision OR p_amount <= 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا يوجد مبلغ معلّق للتسليم حالياً';
  END IF;
  -- One hand-over of a school's day at a time: the second waits and then finds the amount handed over.
  PERFORM pg_advisory_xact_lock(hashtextextended('sefta_hand_over:' || v_school || ':' || v_day::text, 0));
  v_figures := sefta_private.tuition_day_figures(v_school, v_day, v_zone);
  v_open := (v_figures ->> 'open')::double precision;
  IF v_open <= 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا يوجد مبلغ معلّق للتسليم حالياً';
  END IF;
  IF abs(v_open - p_amount) > 0.005 THEN
    RAISE EXCEPTION USING ERRCODE = '22023',
      MESSAGE = 'تغيّر المبلغ المعلّق للتسليم، راجع السجل اليومي ثم أعد المحاولة';
  END IF;

  SELECT sefta_private.tuition_text(s.data -> 'name') INTO v_school_name
    FROM public.sefta_documents s WHERE s.collection_path = 'schools' AND s.document_id = v_school;
  -- Who hands over: the signed-in user's own name (fullName, else name, from their profile); only a profile without
  -- a name falls back to the school's accountant of the payment settings.
  v_accountant := sefta_private.trim_ws(coalesce(
                    nullif(sefta_private.trim_ws(CASE WHEN jsonb_typeof(sefta_private.caller_profile() -> 'fullName') = 'string'
                                                      THEN sefta_private.caller_profile() ->> 'fullName' END), ''),
                    CASE WHEN jsonb_typeof(sefta_private.caller_profile() -> 'name') = 'string'
                         THEN sefta_private.caller_profile() ->> 'name' END, ''));
  IF v_accountant = '' THEN
    SELECT sefta_private.tuition_text(s.data -> 'accountantName') INTO v_accountant
      FROM public.sefta_documents s WHERE s.collection_path = 'ostrel_payment_schedules' AND s.document_id = v_school
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  END IF;
  -- The owner key is kept only when it is one of the caller's own; else the caller's id stands for it.
  IF v_key = '' OR NOT (v_key = ANY (sefta_private.caller_owner_keys())) THEN
    v_key := coalesce(auth.uid()::text, '');
  END IF;
  v_id := sefta_private.tuition_new_id('ostrel_accountant_daily_closings');
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
  VALUES ('ostrel_accountant_daily_closings/' || v_id, 'ostrel_accountant_daily_closings', v_id, jsonb_build_object(
    'accountantId', v_school,
    'accountantName', coalesce(v_accountant, ''),
    'schoolId', v_school,
    'schoolName', coalesce(v_school_name, ''),
    'date', to_char(v_day, 'YYYY-MM-DD'),
    'deliveredAmount', v_open,
    'delivered', true,
    'deliveredAt', sefta_private.iso_utc_text(v_now),
    'investorKey', v_key,
    'handedOverByUid', coalesce(auth.uid()::text, ''))
    || CASE WHEN coalesce(p_confirmed_next_day, false) THEN jsonb_build_object('confirmedNextDay', true) ELSE '{}'::jsonb END);
  RETURN jsonb_build_object('closingId', v_id, 'deliveredAmount', v_open, 'date', to_char(v_day, 'YYYY-MM-DD'));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Nobody writes closings directly: only the procedures (which run with the definer's rights) do.

DROP TRIGGER IF EXISTS sefta_documents_daily_closings_insert ON public.sefta_documents;
CREATE TRIGGER sefta_documents_daily_closings_insert BEFORE INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'ostrel_accountant_daily_closings') EXECUTE FUNCTION sefta_private.refuse_direct_writes('يُسجَّل التسليم للمؤسسة من السجل اليومي فقط');
DROP TRIGGER IF EXISTS sefta_documents_daily_closings_change ON public.sefta_documents;
CREATE TRIGGER sefta_documents_daily_closings_change BEFORE UPDATE OR DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path = 'ostrel_accountant_daily_closings') EXECUTE FUNCTION sefta_private.refuse_direct_writes('يُسجَّل التسليم للمؤسسة من السجل اليومي فقط');

DROP FUNCTION IF EXISTS sefta_private.guard_daily_closings();

-- ---------------------------------------------------------------------------------------------
-- Grants

REVOKE EXECUTE ON FUNCTION sefta_private.tuition_zone(text), sefta_private.tuition_day_key(text),
  sefta_private.tuition_instant(jsonb, text), sefta_private.tuition_local_day(jsonb, text, text, text),
  sefta_private.tuition_closing_of_school(jsonb, text, text), sefta_private.tuition_day_figures(text, date, text),
  sefta_private.tuition_new_id(text)
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_send_payment_reminder_v1(text, text, text), public.sefta_student_due_dates_v1(),
  public.sefta_hand_over_day_v1(text, text, text, double precision, text, boolean)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_send_payment_reminder_v1(text, text, text), public.sefta_student_due_dates_v1(),
  public.sefta_hand_over_day_v1(text, text, text, double precision, text, boolean)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_daily_closings_read ON public.sefta_documents;
CREATE POLICY sefta_daily_closings_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'ostrel_accountant_daily_closings'
         AND (SELECT sefta_private.caller_role()) IN ('investor', 'founder', 'monitor', 'manager')
         AND (data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[])
              OR (coalesce(data ->> 'schoolId', '') = '' AND data ->> 'accountantId' = (SELECT auth.uid()::text))));

-- The payment deletions and refunds the register and the summary read are governed by the corrections' own read rule
-- (definitions/88_tuition_corrections).
DROP POLICY IF EXISTS sefta_day_payment_deletions_read ON public.sefta_documents;
DROP POLICY IF EXISTS sefta_day_payment_refunds_read ON public.sefta_documents;
