-- The number and the sum of each school's refunds, kept up to date by the refund records' trigger (definitions,
-- 88_tuition_corrections/20_refund_totals.sql), so the homes' refund tiles and the monitor's refunds per school
-- ask for a few numbers instead of reading every refund the school ever had. Filled here from the stored refunds:
-- the live ones (not soft-deleted) of each school, their amounts read by the stored-number rule (a JSON number;
-- a text that reads as a decimal number; anything else 0).
CREATE TABLE IF NOT EXISTS sefta_private.tuition_refund_totals (
  school_id text             NOT NULL PRIMARY KEY,
  refunds   bigint           NOT NULL DEFAULT 0,
  amount    double precision NOT NULL DEFAULT 0
);

INSERT INTO sefta_private.tuition_refund_totals (school_id, refunds, amount)
SELECT r.school_id, count(*),
       coalesce(sum(CASE WHEN jsonb_typeof(r.data -> 'amount') = 'number' THEN (r.data ->> 'amount')::double precision
                         WHEN jsonb_typeof(r.data -> 'amount') = 'string'
                              AND btrim(r.data ->> 'amount', E' \t\n\r\f\v') ~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]{1,2})?$'
                         THEN btrim(r.data ->> 'amount', E' \t\n\r\f\v')::double precision
                         ELSE 0 END), 0)
  FROM public.sefta_documents r
 WHERE r.collection_path = 'tuition_payment_refunds'
   AND coalesce(r.school_id, '') <> ''
   AND coalesce(r.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
 GROUP BY r.school_id
ON CONFLICT (school_id) DO NOTHING;
