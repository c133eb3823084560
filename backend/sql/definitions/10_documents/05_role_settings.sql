-- Settings of the roles the API switches to. A hosted project's REST service applies an impersonated role's own
-- settings to each request (and reloads them on the notice below); the local server's cluster runs with the same.
-- No JIT for the API roles: the table's access rules make each statement's expressions large, and PostgreSQL
-- would compile them afresh at every execution once a list is estimated large, which cost a signed-in read of a
-- large school several times the read itself.
ALTER ROLE anon SET jit = off;
ALTER ROLE authenticated SET jit = off;
NOTIFY pgrst, 'reload config';
