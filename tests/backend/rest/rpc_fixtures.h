#pragma once

// Test-only procedures made by the procedure-call tests through the superuser connection. Kept out of
// the test source because moc misreads quotes inside raw strings. Each function states its grants
// itself: new functions are executable by PUBLIC unless revoked.

inline constexpr const char *kRpcFixtures = R"SQL(
CREATE OR REPLACE FUNCTION public.sefta_test_echo_v1(p_text text, p_int integer, p_json jsonb DEFAULT NULL)
RETURNS jsonb LANGUAGE sql STABLE AS $$
  SELECT jsonb_build_object('text', p_text, 'int', p_int, 'json', p_json, 'role', current_user, 'uid', auth.uid())
$$;
GRANT EXECUTE ON FUNCTION public.sefta_test_echo_v1(text, integer, jsonb) TO anon, authenticated, service_role;

CREATE OR REPLACE FUNCTION public.sefta_test_rows_v1(p_count integer)
RETURNS TABLE (n integer, label text) LANGUAGE sql STABLE AS $$
  SELECT g, 'row ' || g FROM generate_series(1, p_count) g
$$;
GRANT EXECUTE ON FUNCTION public.sefta_test_rows_v1(integer) TO anon, authenticated, service_role;

CREATE OR REPLACE FUNCTION public.sefta_test_texts_v1()
RETURNS SETOF text LANGUAGE sql STABLE AS $$ SELECT unnest(ARRAY['a', 'b,c', 'd"e']) $$;
GRANT EXECUTE ON FUNCTION public.sefta_test_texts_v1() TO anon;

CREATE OR REPLACE FUNCTION public.sefta_test_scalar_v1() RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT 42 $$;
GRANT EXECUTE ON FUNCTION public.sefta_test_scalar_v1() TO anon;

CREATE OR REPLACE FUNCTION public.sefta_test_sleep_v1(p_ms integer) RETURNS integer LANGUAGE sql AS $$
  SELECT p_ms FROM pg_sleep(p_ms / 1000.0)
$$;
GRANT EXECUTE ON FUNCTION public.sefta_test_sleep_v1(integer) TO anon, authenticated;

CREATE OR REPLACE FUNCTION public.sefta_test_null_v1() RETURNS text LANGUAGE sql IMMUTABLE AS $$ SELECT NULL::text $$;
GRANT EXECUTE ON FUNCTION public.sefta_test_null_v1() TO anon;

CREATE OR REPLACE FUNCTION public.sefta_test_array_v1(p_ids text[]) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
  SELECT cardinality(p_ids)
$$;
GRANT EXECUTE ON FUNCTION public.sefta_test_array_v1(text[]) TO anon;

-- Writes a marker document: void result, and refused by a read-only (GET) call.
CREATE OR REPLACE FUNCTION public.sefta_test_void_v1(p_path text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  INSERT INTO public.sefta_documents (path, collection_path, document_id)
  VALUES (p_path, split_part(p_path, '/', 1), split_part(p_path, '/', 2));
END
$$;
GRANT EXECUTE ON FUNCTION public.sefta_test_void_v1(text) TO anon;

CREATE OR REPLACE FUNCTION public.sefta_test_private_v1() RETURNS text LANGUAGE sql AS $$ SELECT 'secret' $$;
REVOKE EXECUTE ON FUNCTION public.sefta_test_private_v1() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.sefta_test_private_v1() TO service_role;

-- A JSON list of p_count numbers (a procedure answering one JSON value that is a list).
CREATE OR REPLACE FUNCTION public.sefta_test_list_v1(p_count integer) RETURNS jsonb LANGUAGE sql STABLE AS $$
  SELECT coalesce(jsonb_agg(g), '[]'::jsonb) FROM generate_series(1, p_count) g
$$;
GRANT EXECUTE ON FUNCTION public.sefta_test_list_v1(integer) TO anon, authenticated, service_role;

-- Writes a marker document, then answers p_count rows.
CREATE OR REPLACE FUNCTION public.sefta_test_write_rows_v1(p_path text, p_count integer) RETURNS SETOF integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  INSERT INTO public.sefta_documents (path, collection_path, document_id)
  VALUES (p_path, split_part(p_path, '/', 1), split_part(p_path, '/', 2));
  RETURN QUERY SELECT g FROM generate_series(1, p_count) g;
END
$$;
GRANT EXECUTE ON FUNCTION public.sefta_test_write_rows_v1(text, integer) TO anon;

CREATE OR REPLACE FUNCTION public.sefta_test_raise_v1() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'boom', DETAIL = 'the detail', HINT = 'the hint';
END
$$;
GRANT EXECUTE ON FUNCTION public.sefta_test_raise_v1() TO anon;

CREATE OR REPLACE FUNCTION public.sefta_test_over_v1(p_a integer) RETURNS text LANGUAGE sql AS $$ SELECT 'int' $$;
CREATE OR REPLACE FUNCTION public.sefta_test_over_v1(p_a text) RETURNS text LANGUAGE sql AS $$ SELECT 'text' $$;
CREATE OR REPLACE FUNCTION public.sefta_test_over_v1(p_a text, p_b text) RETURNS text LANGUAGE sql AS $$ SELECT 'two' $$;
GRANT EXECUTE ON FUNCTION public.sefta_test_over_v1(integer), public.sefta_test_over_v1(text),
  public.sefta_test_over_v1(text, text) TO anon;

-- Callable in principle, but outside the names the interface serves.
CREATE OR REPLACE FUNCTION public.test_outside_prefix() RETURNS text LANGUAGE sql AS $$ SELECT 'outside' $$;
GRANT EXECUTE ON FUNCTION public.test_outside_prefix() TO anon;
CREATE OR REPLACE FUNCTION sefta_private.sefta_test_hidden_v1() RETURNS text LANGUAGE sql AS $$ SELECT 'hidden' $$;
GRANT EXECUTE ON FUNCTION sefta_private.sefta_test_hidden_v1() TO anon;
DROP FUNCTION IF EXISTS public.sefta_test_late_v1(text);
DROP FUNCTION IF EXISTS public.sefta_test_late_v1(integer);
)SQL";
