-- The refund totals of each school (sefta_private.tuition_refund_totals, migration 0590): every insert, change or
-- delete of a refund record moves its school's count and sum in the same transaction, so the totals are those of
-- the live refunds stored at any commit, and asking for them costs the same whatever the school's history holds.
-- Two refunds of one school wait for each other on the school's totals row only until the first commits.

-- A refund record's share of its school's totals: one and its amount while it is live, nothing once soft-deleted.
CREATE OR REPLACE FUNCTION sefta_private.refund_totals_move(p_school_id text, p_data jsonb, p_sign integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF coalesce(p_school_id, '') = '' OR coalesce(p_data -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RETURN;
  END IF;
  INSERT INTO sefta_private.tuition_refund_totals AS t (school_id, refunds, amount)
  VALUES (p_school_id, p_sign, p_sign * sefta_private.tuition_number(p_data -> 'amount'))
  ON CONFLICT (school_id) DO UPDATE
    SET refunds = t.refunds + EXCLUDED.refunds, amount = t.amount + EXCLUDED.amount;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.refund_totals_follow() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF TG_OP IN ('UPDATE', 'DELETE') AND OLD.collection_path = 'tuition_payment_refunds' THEN
    PERFORM sefta_private.refund_totals_move(OLD.school_id, OLD.data, -1);
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') AND NEW.collection_path = 'tuition_payment_refunds' THEN
    PERFORM sefta_private.refund_totals_move(NEW.school_id, NEW.data, 1);
  END IF;
  RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS sefta_documents_refund_totals_insert ON public.sefta_documents;
CREATE TRIGGER sefta_documents_refund_totals_insert AFTER INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'tuition_payment_refunds') EXECUTE FUNCTION sefta_private.refund_totals_follow();
DROP TRIGGER IF EXISTS sefta_documents_refund_totals_update ON public.sefta_documents;
CREATE TRIGGER sefta_documents_refund_totals_update AFTER UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path = 'tuition_payment_refunds' OR NEW.collection_path = 'tuition_payment_refunds')
  EXECUTE FUNCTION sefta_private.refund_totals_follow();
DROP TRIGGER IF EXISTS sefta_documents_refund_totals_delete ON public.sefta_documents;
CREATE TRIGGER sefta_documents_refund_totals_delete AFTER DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path = 'tuition_payment_refunds') EXECUTE FUNCTION sefta_private.refund_totals_follow();

-- The number and the sum of the refunds of each asked school the caller may read the refunds of (the school staff:
-- manager, accounts department, founder, monitor, by the schools their own record names; the administrator every
-- school): {"<schoolId>": {"count": n, "amount": sum}}, a school without refunds with 0 and 0, a school outside the
-- caller's reach left out (as the refund records' read rule hides its rows). Refused for a disabled account and
-- for a caller who reads no school's refunds (teachers, students, committees).
CREATE OR REPLACE FUNCTION public.sefta_refund_totals_v1(p_school_ids text[]) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_schools text[] := sefta_private.caller_asked_schools(p_school_ids, sefta_private.caller_staff_school_ids(),
                                                         'لا تملك صلاحية عرض المبالغ المسترجعة');
  v_answer jsonb;
BEGIN
  SELECT coalesce(jsonb_object_agg(s.id, jsonb_build_object('count', coalesce(t.refunds, 0), 'amount', coalesce(t.amount, 0))), '{}'::jsonb)
    INTO v_answer
    FROM unnest(v_schools) AS s(id)
    LEFT JOIN sefta_private.tuition_refund_totals t ON t.school_id = s.id;
  RETURN v_answer;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.refund_totals_move(text, jsonb, integer), sefta_private.refund_totals_follow()
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_refund_totals_v1(text[]) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_refund_totals_v1(text[]) TO authenticated, service_role;
